// SPDX-License-Identifier: Apache-2.0
#include "toml/values/strings.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/byte_classes.h"
#include "base/word_scan.h"

namespace quorin {
namespace {

// The decoded text of one token. It stays a slice of the token while the
// decoding only passes bytes through in order (dropping bytes at its start
// costs nothing), and is built in the caller's scratch buffer from the first
// byte that is added, or passed after a gap; the store then keeps a copy.
class DecodedText {
 public:
  DecodedText(std::string_view token, std::string& scratch)
      : token_(token), copy_(scratch) {}

  // The token's bytes [from, to) go to the text unchanged.
  void pass(std::size_t from, std::size_t to) {
    if (from == to) return;
    if (!copying_) {
      if (begin_ == end_) {
        begin_ = from;
        end_ = to;
        return;
      }
      if (from == end_) {
        end_ = to;
        return;
      }
      start_copy();
    }
    write(token_.data() + from, to - from);
  }

  // Text that the token does not hold at this point, such as an escape's
  // character.
  void add(char c) {
    if (!copying_) start_copy();
    if (size_ == copy_.size()) [[unlikely]] grow(1);
    copy_.data()[size_++] = c;
  }
  void add(std::string_view text) {
    if (!copying_) start_copy();
    write(text.data(), text.size());
  }

  std::string_view finish(TextStore& store) {
    if (copying_) return store.keep(std::string_view(copy_.data(), size_));
    return token_.substr(begin_, end_ - begin_);
  }

 private:
  // The buffer's size is its room: bytes are written in place, without a
  // length to keep up to date in the string itself.
  void write(const char* bytes, std::size_t count) {
    if (copy_.size() - size_ < count) [[unlikely]] grow(count);
    std::memcpy(copy_.data() + size_, bytes, count);
    size_ += count;
  }
  void grow(std::size_t count) {
    copy_.resize(std::max(copy_.size() * 2, size_ + count));
  }
  void start_copy() {
    copying_ = true;
    size_ = 0;
    // Escapes shrink the text; a refused one grows its two or more bytes to
    // the three of U+FFFD at most. So this is nearly always the one
    // allocation, and none once the buffer is warm.
    const std::size_t room = token_.size() + token_.size() / 2 + 4;
    if (copy_.size() < room) copy_.resize(room);
    write(token_.data() + begin_, end_ - begin_);
  }

  std::string_view token_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::size_t size_ = 0;  // of the copy, once copying
  bool copying_ = false;
  std::string& copy_;
};

// The end of the run of bytes from `at` that the class accepts, at most
// `end`. The scan passes blocks that hold no control byte and neither of the
// class's two; the table decides on each byte that does (a tab or a line
// feed may still be plain).
std::size_t run_end(std::string_view token, std::size_t at, std::size_t end,
                    const StringByteClass& bytes) {
  const char* const data = token.data();
  const char stop = bytes.stop;
  const char also = bytes.also;
  for (;; ++at) {
    at = words::find(
        data, at, end,
        [stop, also](words::Block block) {
          return words::control(block) | words::equal(block, stop) |
                 words::equal(block, also);
        },
        [&bytes](unsigned char byte) { return !bytes.plain[byte]; });
    if (at == end || !bytes.plain[static_cast<unsigned char>(data[at])]) {
      return at;
    }
  }
}

// A run of refused bytes is one fault; it ends at the first byte that is not
// refused, whatever that byte starts.
class RefusedRun {
 public:
  RefusedRun(FaultKind kind, TokenFaults& faults) : kind_(kind), faults_(faults) {}
  void add(std::size_t offset) {
    if (start_ == kNoRun) start_ = offset;
  }
  void end(std::size_t offset) {
    if (start_ == kNoRun) return;
    faults_.on(kind_, start_, offset);
    start_ = kNoRun;
  }

 private:
  // A plain sentinel rather than std::optional: g++ 12 at -O3 mistakes the
  // optional's payload for uninitialised.
  static constexpr std::size_t kNoRun = static_cast<std::size_t>(-1);
  FaultKind kind_;
  TokenFaults& faults_;
  std::size_t start_ = kNoRun;
};

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

void add_utf8(std::uint32_t code, DecodedText& out) {
  char bytes[4];
  std::size_t size = 0;
  if (code < 0x80) {
    bytes[size++] = static_cast<char>(code);
  } else if (code < 0x800) {
    bytes[size++] = static_cast<char>(0xC0 | (code >> 6));
    bytes[size++] = static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    bytes[size++] = static_cast<char>(0xE0 | (code >> 12));
    bytes[size++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    bytes[size++] = static_cast<char>(0x80 | (code & 0x3F));
  } else {
    bytes[size++] = static_cast<char>(0xF0 | (code >> 18));
    bytes[size++] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    bytes[size++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    bytes[size++] = static_cast<char>(0x80 | (code & 0x3F));
  }
  out.add(std::string_view(bytes, size));
}

// The backslash at `at` starts an escape; the content ends at `end`.
// Returns the offset just after what the escape consumed. A refused escape
// leaves its backslash in the text and consumes nothing more, so the byte
// after it is read as ordinary content.
std::size_t read_escape(std::string_view token, std::size_t at,
                        std::size_t end, TokenFaults& faults,
                        DecodedText& out) {
  const std::size_t letter = at + 1;
  if (letter >= end) {
    faults.at(FaultKind::kMissingEscapedValue, letter);
    out.pass(at, letter);
    return letter;
  }
  std::size_t width = 0;
  switch (token[letter]) {
    case 'b': out.add('\b'); return letter + 1;
    case 't': out.add('\t'); return letter + 1;
    case 'n': out.add('\n'); return letter + 1;
    case 'f': out.add('\f'); return letter + 1;
    case 'r': out.add('\r'); return letter + 1;
    case 'e': out.add('\x1B'); return letter + 1;
    case '"': out.add('"'); return letter + 1;
    case '\\': out.add('\\'); return letter + 1;
    case 'x': width = 2; break;
    case 'u': width = 4; break;
    case 'U': width = 8; break;
    default:
      faults.at(FaultKind::kMissingEscapedValue, letter);
      out.pass(at, letter);
      return letter;
  }
  const std::size_t first = letter + 1;
  std::size_t next = first;
  std::uint32_t code = 0;  // eight hexadecimal digits fit
  while (next < end && next - first < width) {
    const unsigned digit = digit_value(token[next]);
    if (digit >= 16) break;
    code = code * 16 + digit;
    ++next;
  }
  if (next - first < width) {
    faults.at(FaultKind::kTooFewUnicodeDigits, next);
    out.add(kReplacement);
  } else if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
    faults.at(FaultKind::kInvalidUnicodeValue, first);
    out.add(kReplacement);
  } else {
    add_utf8(code, out);
  }
  return next;
}

// Whether the quote at `quote` is escaped: an odd run of backslashes right
// before it, not counting bytes before `floor` (the opening quotes).
bool escaped(std::string_view token, std::size_t quote, std::size_t floor) {
  std::size_t backslashes = 0;
  while (quote - backslashes > floor && token[quote - backslashes - 1] == '\\') {
    ++backslashes;
  }
  return backslashes % 2 == 1;
}

// A line end right after the opening quotes of a multi-line string is not
// part of its text.
std::size_t skip_first_line_end(std::string_view token, std::size_t at,
                                std::size_t end) {
  if (at < end && token[at] == '\n') return at + 1;
  if (at + 1 < end && token[at] == '\r' && token[at + 1] == '\n') return at + 2;
  return at;
}

bool line_end_at(std::string_view token, std::size_t at, std::size_t end) {
  return at < end && (token[at] == '\n' ||
                      (token[at] == '\r' && at + 1 < end && token[at + 1] == '\n'));
}

// After a backslash that a space, tab or line end follows: the rest of the
// line must be blank, and the line end and all blank space after it are
// dropped. Returns where ordinary content resumes.
std::size_t read_line_ending_backslash(std::string_view token, std::size_t at,
                                       std::size_t end, TokenFaults& faults,
                                       DecodedText& out) {
  std::size_t i = at + 1;
  while (i < end && (token[i] == ' ' || token[i] == '\t')) ++i;
  if (line_end_at(token, i, end)) {
    i += token[i] == '\n' ? 1 : 2;
  } else if (i < end && token[i] == '\r') {
    // A lone carriage return still ends the line.
    faults.at(FaultKind::kLoneCarriageReturn, i + 1);
    ++i;
  } else {
    // Not a line-ending backslash after all: it stays in the text.
    faults.at(FaultKind::kMultilineBasicLineEnding, i);
    out.pass(at, i);
    return i;
  }
  while (i < end) {
    if (token[i] == ' ' || token[i] == '\t') {
      ++i;
    } else if (line_end_at(token, i, end)) {
      i += token[i] == '\n' ? 1 : 2;
    } else {
      break;
    }
  }
  return i;
}

// The content of a basic string, [begin, end) of the token, one-line or
// multi-line: runs of plain bytes pass whole, escapes are read, and other
// bytes are refused, a run of them as one fault. A multi-line string also
// holds line ends, where a lone carriage return is a fault and a backslash
// may end a line.
template <bool kMultiline>
std::string_view decode_basic_content(std::string_view token, std::size_t begin,
                                      std::size_t end, TokenFaults& faults,
                                      TextStore& store, std::string& scratch) {
  constexpr const StringByteClass& plain =
      kMultiline ? kMultilineBasicStringPlain : kBasicStringPlain;
  // Most strings are one plain run.
  std::size_t i = run_end(token, begin, end, plain);
  if (i == end) return token.substr(begin, end - begin);

  DecodedText out(token, scratch);
  RefusedRun refused(kMultiline ? FaultKind::kMultilineBasicBadBytes
                                : FaultKind::kBasicStringBadBytes,
                     faults);
  out.pass(begin, i);
  while (i < end) {
    // The whole run of plain bytes at once.
    if (const std::size_t run = run_end(token, i, end, plain); run > i) {
      refused.end(i);
      out.pass(i, run);
      i = run;
      continue;
    }
    const char c = token[i];
    if (c == '\\') {
      refused.end(i);
      if constexpr (kMultiline) {
        const char next = i + 1 < end ? token[i + 1] : '\0';
        if (next == ' ' || next == '\t' || next == '\n' || next == '\r') {
          i = read_line_ending_backslash(token, i, end, faults, out);
          continue;
        }
      }
      i = read_escape(token, i, end, faults, out);
    } else if (kMultiline && c == '\r') {
      // A lone carriage return has a fault of its own and so ends a run.
      refused.end(i);
      if (i + 1 < end && token[i + 1] == '\n') {
        out.pass(i, i + 2);
        i += 2;
      } else {
        faults.at(FaultKind::kLoneCarriageReturn, i + 1);
        out.pass(i, i + 1);
        ++i;
      }
    } else {
      refused.add(i);
      out.pass(i, i + 1);
      ++i;
    }
  }
  refused.end(end);
  return out.finish(store);
}

std::string_view decode_basic(std::string_view token, TokenFaults& faults,
                              TextStore& store, std::string& scratch) {
  const std::size_t open = token.empty() ? 0 : 1;
  // An unclosed basic string ends with its line; its last byte may be an
  // escaped quote.
  const bool closed = token.size() >= 2 && token.back() == '"' &&
                      !escaped(token, token.size() - 1, open);
  const std::size_t end = closed ? token.size() - 1 : token.size();
  if (!closed) faults.at(FaultKind::kBasicStringUnclosed, token.size());
  return decode_basic_content</*kMultiline=*/false>(token, open, end, faults,
                                                    store, scratch);
}

std::string_view decode_literal(std::string_view token, TokenFaults& faults) {
  const std::size_t open = token.empty() ? 0 : 1;
  const bool closed = token.size() >= 2 && token.back() == '\'';
  const std::size_t end = closed ? token.size() - 1 : token.size();
  // An empty token is the placeholder value an inline table leaves after a
  // bare key; it has no closing quote either.
  if (!closed) faults.at(FaultKind::kLiteralStringUnclosed, token.size());
  for (std::size_t i = run_end(token, open, end, kLiteralStringAllowed); i < end;
       i = run_end(token, i + 1, end, kLiteralStringAllowed)) {
    faults.at(FaultKind::kLiteralStringBadByte, i);
  }
  return token.substr(open, end - open);
}

std::string_view decode_multiline_basic(std::string_view token,
                                        TokenFaults& faults, TextStore& store,
                                        std::string& scratch) {
  const std::size_t open = std::min<std::size_t>(token.size(), 3);
  // Up to two quotes before the closing three belong to the content, so the
  // closing three are always the token's last bytes.
  const bool closed = token.size() >= 6 && token.ends_with("\"\"\"") &&
                      !escaped(token, token.size() - 3, open);
  const std::size_t end = closed ? token.size() - 3 : token.size();
  if (!closed) faults.at(FaultKind::kMultilineBasicUnclosed, token.size());
  return decode_basic_content</*kMultiline=*/true>(
      token, skip_first_line_end(token, open, end), end, faults, store,
      scratch);
}

std::string_view decode_multiline_literal(std::string_view token,
                                          TokenFaults& faults) {
  const std::size_t open = std::min<std::size_t>(token.size(), 3);
  const bool closed = token.size() >= 6 && token.ends_with("'''");
  std::size_t end = closed ? token.size() - 3 : token.size();
  if (!closed) {
    faults.at(FaultKind::kMultilineLiteralUnclosed, token.size());
    while (end > open && token[end - 1] == '\'') --end;
  }
  const std::size_t begin = skip_first_line_end(token, open, end);
  for (std::size_t i = run_end(token, begin, end, kMultilineLiteralStringPlain);
       i < end; i = run_end(token, i + 1, end, kMultilineLiteralStringPlain)) {
    const auto c = static_cast<unsigned char>(token[i]);
    if (c == '\r') {
      if (i + 1 < end && token[i + 1] == '\n') {
        ++i;
      } else {
        faults.at(FaultKind::kLoneCarriageReturn, i + 1);
      }
    } else {
      faults.at(FaultKind::kMultilineLiteralBadByte, i);
    }
  }
  return token.substr(begin, end - begin);
}

}  // namespace

std::string_view decode_string(std::string_view token, Quoting quoting,
                               std::size_t base, FaultCollector& faults,
                               TextStore& store, std::string& scratch) {
  TokenFaults token_faults(base, faults);
  switch (quoting) {
    case Quoting::kBasic:
      return decode_basic(token, token_faults, store, scratch);
    case Quoting::kLiteral:
      return decode_literal(token, token_faults);
    case Quoting::kMultilineBasic:
      return decode_multiline_basic(token, token_faults, store, scratch);
    case Quoting::kMultilineLiteral:
      return decode_multiline_literal(token, token_faults);
    case Quoting::kUnquoted:
      break;
  }
  return token;
}

}  // namespace quorin
