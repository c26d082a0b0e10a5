// SPDX-License-Identifier: Apache-2.0
// The tokenizer's cutting step, inline so that the grammar pass can cut
// each token where it needs it, with no call, batch or copy in between.
//
// Runs of plain bytes inside strings and comments are skipped a block at a
// time (the scan of base/word_scan.h): only the bytes from the first that
// may end the run on are looked at one by one. CutTokens, at the end, is the
// cutter as the grammar pass drives it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/byte_classes.h"
#include "toml/syntax/tokens.h"

namespace quorin {

// What each byte is to a bare word: a bare-key byte, a byte that ends the
// word, or any other byte, which the word takes but which makes it no key
// as it stands. A table rather than a switch: the bare-word loop asks once
// per byte, and one question tells all three apart.
enum class WordByte : std::uint8_t { kKey, kEnds, kOther };
inline constexpr std::array<WordByte, 256> kWordByte = [] {
  std::array<WordByte, 256> bytes{};
  for (unsigned c = 0; c < 256; ++c) {
    bytes[c] = is_bare_key_byte(static_cast<char>(c)) ? WordByte::kKey
                                                       : WordByte::kOther;
  }
  for (const char c : std::string_view("\t\n\r #,.=[]{}")) {
    bytes[static_cast<unsigned char>(c)] = WordByte::kEnds;
  }
  return bytes;
}();

// The kind of token each byte starts, except that a string may turn out
// to be multi-line. The cutter starts from it, and the grammar pass uses it
// to see what follows the current token without cutting it.
inline constexpr std::array<TokenKind, 256> kLeadKind = [] {
  std::array<TokenKind, 256> kinds{};
  kinds.fill(TokenKind::kBareWord);
  const auto set = [&kinds](char c, TokenKind kind) {
    kinds[static_cast<unsigned char>(c)] = kind;
  };
  set(' ', TokenKind::kWhitespace);
  set('\t', TokenKind::kWhitespace);
  set('\n', TokenKind::kNewline);
  set('\r', TokenKind::kNewline);
  set('#', TokenKind::kComment);
  set('"', TokenKind::kBasicString);
  set('\'', TokenKind::kLiteralString);
  set(',', TokenKind::kComma);
  set('.', TokenKind::kDot);
  set('=', TokenKind::kEquals);
  set('[', TokenKind::kLeftBracket);
  set(']', TokenKind::kRightBracket);
  set('{', TokenKind::kLeftBrace);
  set('}', TokenKind::kRightBrace);
  return kinds;
}();

class TokenCutter {
 public:
  explicit TokenCutter(std::string_view text)
      : data_(text.data()), size_(text.size()) {}

  // The text, once: CutTokens reads it through these too, so that the pass
  // loads one pointer and one size, not two copies of each.
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }

  // Where the first token starts: past a leading byte order mark, which
  // is skipped but counted in every offset.
  std::size_t start() const {
    return std::string_view(data_, size_).starts_with("\xEF\xBB\xBF") ? 3 : 0;
  }

  // The token that starts at `begin` (where the one before it ended), or
  // the end token once the text is used up.
  [[gnu::always_inline]] Token cut(std::size_t begin) {
    if (begin >= size_) return end_token();
    const char lead = data_[begin];
    return cut_at(begin, lead, kLeadKind[static_cast<unsigned char>(lead)]);
  }

  // The token whose lead byte, `lead` at `begin`, starts a token of `kind`
  // (kLeadKind). Tested in the order of how often each kind comes: bare
  // words, then one-byte punctuation, which only need their kind, then
  // newlines; strings and comments go out of line.
  [[gnu::always_inline]] Token cut_at(std::size_t begin, char lead,
                                      TokenKind kind) {
    std::size_t end = begin + 1;
    bool plain = false;
    if (kind == TokenKind::kBareWord) [[likely]] {
      end = bare_word_end(begin, plain);
    } else if (is_punctuation(kind)) {
      // One byte.
    } else if (kind == TokenKind::kNewline) {
      if (lead == '\r' && at(end, '\n')) ++end;
    } else if (kind == TokenKind::kWhitespace) {
      end = whitespace_end(end);
    } else {
      return cut_long(begin, kind);
    }
    return Token{kind, plain, static_cast<TextOffset>(begin),
                 static_cast<TextOffset>(end)};
  }

  Token end_token() const {
    const auto end = static_cast<TextOffset>(size_);
    return Token{TokenKind::kEnd, false, end, end};
  }

  // The end of the bare word at `begin`, and whether it is plain: made of
  // bare-key bytes only, so a key as it stands. The lead byte never ends a
  // word; quotes after it belong to the word (`a"b` is one token).
  [[gnu::always_inline]] std::size_t bare_word_end(std::size_t begin,
                                                   bool& plain) const {
    plain = is_bare_key_byte(data_[begin]);
    std::size_t end = begin + 1;
    for (; end < size_; ++end) {
      const WordByte byte = kWordByte[static_cast<unsigned char>(data_[end])];
      if (byte == WordByte::kKey) [[likely]] continue;
      if (byte == WordByte::kEnds) break;
      plain = false;
    }
    return end;
  }

  // The end of the run of spaces and tabs at `pos`, if any. Most tokens
  // follow none, or one space.
  [[gnu::always_inline]] std::size_t whitespace_end(std::size_t pos) const {
    while (pos < size_ &&
           kLeadKind[static_cast<unsigned char>(data_[pos])] ==
               TokenKind::kWhitespace) {
      ++pos;
    }
    return pos;
  }

  // Whether the last comment cut holds a byte no comment may hold (a
  // control byte other than a tab). Only then does the grammar pass walk
  // it byte by byte to offer each one.
  bool comment_has_control() const { return comment_has_control_; }

 private:
  bool at(std::size_t pos, char c) const {
    return pos < size_ && data_[pos] == c;
  }
  bool three_at(std::size_t pos, char quote) const {
    return pos + 2 < size_ && data_[pos] == quote && data_[pos + 1] == quote &&
           data_[pos + 2] == quote;
  }

  // The first byte at or after `pos` that is one of `stops`, or the end of
  // the text.
  template <char... stops>
  std::size_t find(std::size_t pos) const {
    return words::find(
        data_, pos, size_,
        [](words::Block block) { return (words::equal(block, stops) | ...); },
        [](unsigned char byte) {
          return ((byte == static_cast<unsigned char>(stops)) || ...);
        });
  }

  // The first byte at or after `pos` that is a control byte, or the end of
  // the text.
  std::size_t find_control(std::size_t pos) const {
    return words::find(
        data_, pos, size_,
        [](words::Block block) { return words::control(block); },
        [](unsigned char byte) { return is_control_byte(byte); });
  }

  // The first byte at or after `pos` that is `quote`, `also` or a control
  // byte, or the end of the text: where a one-line string ends or stops
  // being plain.
  template <char quote, char also>
  std::size_t find_string_stop(std::size_t pos) const {
    return words::find(
        data_, pos, size_,
        [](words::Block block) {
          return words::equal(block, quote) | words::equal(block, also) |
                 words::control(block);
        },
        [](unsigned char byte) {
          // A literal string stops at its quote alone: `also` is that quote.
          // NOLINTNEXTLINE(misc-redundant-expression)
          return byte == static_cast<unsigned char>(quote) ||
                 byte == static_cast<unsigned char>(also) ||
                 is_control_byte(byte);
        });
  }

  // The one-byte tokens, which sit together in TokenKind.
  static bool is_punctuation(TokenKind kind) {
    static_assert(static_cast<int>(TokenKind::kRightBrace) -
                      static_cast<int>(TokenKind::kComma) == 6);
    return static_cast<unsigned>(kind) -
               static_cast<unsigned>(TokenKind::kComma) <=
           6u;
  }

  // Comments and strings, which may run long: kept out of line so that
  // the short tokens take no part of their cost. The token that starts at
  // `begin`, whose lead gave `kind`: a string's kind is settled here, and
  // whether a one-line string is plain. Returned whole, in registers: a
  // kind or flag handed back through a reference would make every caller
  // keep it in memory.
  [[gnu::noinline]] Token cut_long(std::size_t begin, TokenKind kind) {
    bool plain = false;
    const std::size_t end = long_end(begin, kind, plain);
    return Token{kind, plain, static_cast<TextOffset>(begin),
                 static_cast<TextOffset>(end)};
  }
  std::size_t long_end(std::size_t begin, TokenKind& kind, bool& plain) {
    if (kind == TokenKind::kComment) return comment_end(begin + 1);
    const char quote = data_[begin];
    const bool escapes = quote == '"';
    if (three_at(begin, quote)) {
      kind = escapes ? TokenKind::kMultilineBasicString
                     : TokenKind::kMultilineLiteralString;
      return escapes ? multiline_basic_end(begin + 3)
                     : multiline_literal_end(begin + 3);
    }
    return escapes ? basic_end(begin + 1, plain)
                   : literal_end(begin + 1, plain);
  }

  // A comment runs up to a line feed or carriage return, or the end. One
  // search finds both its end and whether it holds another control byte.
  std::size_t comment_end(std::size_t pos) {
    comment_has_control_ = false;
    for (;;) {
      pos = find_control(pos);
      if (pos >= size_ || data_[pos] == '\n' || data_[pos] == '\r') return pos;
      if (data_[pos] != '\t') comment_has_control_ = true;
      ++pos;
    }
  }

  // A one-line string, from just after its opening quote: it ends after
  // its closing quote, or just before a line feed, or at the end of the
  // text. A carriage return before that line feed stays inside, so an
  // unclosed string's fault lands after it.
  //
  // It is plain when it is closed and holds no backslash and no control
  // byte but the tab: its text is then what its quotes hold, which the
  // decoders take as it is.
  std::size_t basic_end(std::size_t pos, bool& plain) const {
    plain = true;
    for (;;) {
      // Escapes often follow one another: no search for the next one then.
      if (!at(pos, '\\')) pos = find_string_stop<'"', '\\'>(pos);
      if (pos >= size_ || data_[pos] == '\n') {
        plain = false;
        return pos;
      }
      const char c = data_[pos];
      if (c == '"') return pos + 1;
      if (c == '\\') {
        plain = false;
        // A backslash hides a quote or a backslash after it. Any other byte
        // after it but the line feed ends nothing either, so it is passed
        // with the backslash.
        pos = std::min(pos + (at(pos + 1, '\n') ? 1 : 2), size_);
        continue;
      }
      // Any other control byte stays in the string.
      if (c != '\t') plain = false;
      ++pos;
    }
  }
  std::size_t literal_end(std::size_t pos, bool& plain) const {
    plain = true;
    for (;;) {
      pos = find_string_stop<'\'', '\''>(pos);
      if (pos >= size_ || data_[pos] == '\n') {
        plain = false;
        return pos;
      }
      if (data_[pos] == '\'') return pos + 1;
      if (data_[pos] != '\t') plain = false;
      ++pos;
    }
  }

  // A multi-line string, from just after its opening quotes: it ends after
  // the first unescaped triple quote plus up to two more quotes (so the
  // content may end in one or two quotes), or at the end of the text.
  std::size_t multiline_basic_end(std::size_t pos) const {
    for (;;) {
      if (!at(pos, '\\')) pos = find<'"', '\\'>(pos);
      if (pos >= size_) return pos;
      if (data_[pos] == '\\') {
        // It hides a quote or a backslash after it; no other byte after
        // it ends anything, so that one is passed with it too.
        pos = std::min(pos + 2, size_);
      } else if (three_at(pos, '"')) {
        return closing_quotes_end(pos, '"');
      } else {
        ++pos;
      }
    }
  }
  std::size_t multiline_literal_end(std::size_t pos) const {
    for (;;) {
      pos = find<'\''>(pos);
      if (pos >= size_) return pos;
      if (three_at(pos, '\'')) return closing_quotes_end(pos, '\'');
      ++pos;
    }
  }
  std::size_t closing_quotes_end(std::size_t pos, char quote) const {
    pos += 3;
    for (int extra = 0; extra < 2 && at(pos, quote); ++extra) ++pos;
    return pos;
  }

  const char* data_;
  std::size_t size_;
  bool comment_has_control_ = false;
};

// The tokens cut from the text as the pass reaches them. Tokens tile the
// text, so the current token is all the state there is, and the pass's
// look one token ahead is a look at one byte.
//
// Whitespace is passed over as it is cut: no event is made of it, and
// nothing is kept of the run itself: whether a token comes straight after
// whitespace is read from the byte before it (after_whitespace).
class CutTokens {
 public:
  explicit CutTokens(std::string_view text)
      : cutter_(text),
        cur_{TokenKind::kEnd, false, 0,
             static_cast<TextOffset>(cutter_.start())} {
    advance();
  }
  // The text, read through the cutter's one copy of its pointer and size.
  std::string_view text() const { return {cutter_.data(), cutter_.size()}; }
  // The current token. It is the only state: the next cut starts at its
  // end, so the end is kept once, in the token.
  const Token& current() const { return cur_; }
  // The token after the current one becomes current; past the end, the
  // end token stays.
  [[gnu::always_inline]] void advance() {
    std::size_t pos = cur_.end;
    if (pos >= cutter_.size()) [[unlikely]] {
      cur_ = cutter_.end_token();
      return;
    }
    const char* const data = cutter_.data();
    if (kLeadKind[static_cast<unsigned char>(data[pos])] ==
        TokenKind::kWhitespace) {
      // The loop keeps its position alone, and the byte that ends the run
      // is loaded and classed once more below: carrying that byte and its
      // kind out of the loop cost more in register moves on every pass.
      do {
        if (++pos >= cutter_.size()) [[unlikely]] {
          cur_ = cutter_.end_token();
          return;
        }
      } while (kLeadKind[static_cast<unsigned char>(data[pos])] ==
               TokenKind::kWhitespace);
    }
    const char lead = data[pos];
    cur_ = cutter_.cut_at(pos, lead, kLeadKind[static_cast<unsigned char>(lead)]);
  }
  // A string is named by its one-line kind, which the pass never asks
  // about: it only looks ahead for brackets.
  TokenKind kind_after() const {
    if (cur_.end >= cutter_.size()) return TokenKind::kEnd;
    return kLeadKind[static_cast<unsigned char>(cutter_.data()[cur_.end])];
  }
  // Whether the token that starts at `begin` comes straight after
  // whitespace. Asked only of a token that follows a bare word, a dot or an
  // "=", none of which ends in a space or a tab, so a space or tab just
  // before `begin` is the end of a whitespace run.
  bool after_whitespace(TextOffset begin) const {
    if (begin == 0) return false;
    const char before = cutter_.data()[begin - 1];
    return before == ' ' || before == '\t';
  }
  bool comment_may_hold_control() const {
    return cutter_.comment_has_control();
  }

 private:
  TokenCutter cutter_;
  Token cur_;
};

}  // namespace quorin
