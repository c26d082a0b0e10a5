// SPDX-License-Identifier: Apache-2.0
// The grammar pass's hold on its tokens: the current token and the one
// look ahead, the events made of tokens, comments and newlines checked as
// they are passed, and the recovery that passes over the rest of a line or
// of a bracketed group. The grammar itself (grammar_pass.h) builds on it.
// A template over the receiver of the events, as the pass is.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/byte_classes.h"
#include "toml/faults/fault_collector.h"
#include "toml/syntax/grammar.h"
#include "toml/syntax/token_cutter.h"
#include "toml/syntax/tokens.h"

namespace quorin {

template <class Events>
class TokenWalk {
 protected:
  using TK = TokenKind;
  using EK = EventKind;
  using F = FaultKind;

  TokenWalk(std::string_view text, Events& events, FaultCollector& faults)
      : tokens_(text),
        faults_(faults),
        events_(events) {}

  static bool is_key_part(TK kind) {
    switch (kind) {
      case TK::kBareWord:
      case TK::kBasicString:
      case TK::kLiteralString:
      case TK::kMultilineBasicString:
      case TK::kMultilineLiteralString:
        return true;
      default:
        return false;
    }
  }

  static bool is_string(TK kind) {
    return is_key_part(kind) && kind != TK::kBareWord;
  }

  // The tokens a scalar value starts with: a key part, or a dot (".5" and
  // "3.14" are cut at their dots and joined again by scalar()).
  static bool starts_scalar(TK kind) {
    return is_key_part(kind) || kind == TK::kDot;
  }

  // The tokens a value starts with: a scalar's, "[" and "{".
  static bool starts_value(TK kind) {
    return starts_scalar(kind) || kind == TK::kLeftBracket ||
           kind == TK::kLeftBrace;
  }

  static bool is_trivia(TK kind) {
    return kind == TK::kNewline || kind == TK::kComment;
  }

  static Quoting quoting_of(TK kind) {
    switch (kind) {
      case TK::kBasicString: return Quoting::kBasic;
      case TK::kLiteralString: return Quoting::kLiteral;
      case TK::kMultilineBasicString: return Quoting::kMultilineBasic;
      case TK::kMultilineLiteralString: return Quoting::kMultilineLiteral;
      default: return Quoting::kUnquoted;
    }
  }

  // --- Tokens and events ----------------------------------------------

  // The current token itself, not a copy: a copy bound to a reference is a
  // temporary the compiler keeps in memory, once more for every such
  // binding in the inlined pass. An advance changes it, so a field needed
  // past an advance is read before it (or the token copied, as in
  // inline_step).
  const Token& cur() const { return tokens_.current(); }
  // The kind of the token after the current one; the end token is never
  // passed, so the one after it is the end again.
  TK next_kind() const { return tokens_.kind_after(); }

  [[gnu::always_inline]] void advance() {
    if (cur().kind == TK::kEnd) [[unlikely]] return;
    if (!is_trivia(cur().kind)) last_solid_end_ = cur().end;
    tokens_.advance();
  }

  [[gnu::always_inline]] void emit(EK kind, TextOffset begin, TextOffset end,
            Quoting quoting = Quoting::kUnquoted, bool plain = false) {
    events_.on_event(Event{kind, quoting, plain, begin, end});
  }
  // The current token as one event of this kind, then past it. A token
  // taken is never the end token, and is trivia only as a newline, so the
  // advance needs no look at its kind. Nothing of the token is held across
  // the event (the last solid end is set before it), so no copy of it is
  // kept on the stack for after the call.
  [[gnu::always_inline]] void take(EK kind) {
    const Token& t = cur();
    if (kind != EK::kNewline) last_solid_end_ = t.end;
    const bool quoted = kind == EK::kSimpleKey || kind == EK::kScalar;
    emit(kind, t.begin, t.end,
         quoted ? quoting_of(t.kind) : Quoting::kUnquoted, quoted && t.plain);
    tokens_.advance();
  }
  // A fault at the start of the current token, which the pass then skips.
  void refuse(FaultKind kind) {
    faults_.offer_at(kind, cur().begin);
    advance();
  }
  // An event standing for something the text lacks: an empty span.
  [[gnu::always_inline]] void placeholder(EK kind, TextOffset at,
                   Quoting quoting = Quoting::kUnquoted) {
    emit(kind, at, at, quoting);
  }

  // --- Whitespace, comments, newlines ---------------------------------

  // Passes over the current comment or newline, checking comments byte by
  // byte and newlines for a lone carriage return.
  void trivia() {
    if (cur().kind == TK::kComment) {
      comment();
    } else {
      newline();
    }
  }

  // A comment the cutter found free of control bytes has nothing to offer.
  void comment() {
    if (tokens_.comment_may_hold_control()) check_comment(cur());
    advance();
  }

  // The current newline, which must not be a lone carriage return. Inline
  // where lines end most, at the top level.
  [[gnu::always_inline]] void newline() {
    // A newline token ends in a carriage return only when it is one alone.
    const Token& t = cur();
    if (tokens_.text()[t.end - 1] == '\r') {
      faults_.offer_at(F::kLoneCarriageReturn, t.end);
    }
    take(EK::kNewline);
  }

  // Each byte a comment may not hold, in order.
  void check_comment(const Token& t) {
    for (TextOffset i = t.begin; i < t.end; ++i) {
      if (is_control_byte_but_tab(tokens_.text()[i])) {
        faults_.offer_at(F::kInvalidCommentCharacter, i);
      }
    }
  }

  // Recovery: the rest of the line is passed over, up to and with the
  // newline (kept as a newline event) or a comment and its newline.
  void skip_line() {
    for (;;) {
      switch (cur().kind) {
        case TK::kNewline:
          trivia();
          return;
        case TK::kComment:
          trivia();
          if (cur().kind == TK::kNewline) trivia();
          return;
        case TK::kEnd:
          return;
        default:
          advance();
          break;
      }
    }
  }

  // After a complete key-value pair or header only whitespace, then a
  // newline, a comment or the end may follow on its line. Those three
  // kinds are tested as bits of one word: one test where each pair and
  // header ends, not three compares.
  void end_of_line() {
    constexpr unsigned kLineEnds = 1u << static_cast<unsigned>(TK::kNewline) |
                                   1u << static_cast<unsigned>(TK::kComment) |
                                   1u << static_cast<unsigned>(TK::kEnd);
    const Token& t = cur();
    if (((kLineEnds >> static_cast<unsigned>(t.kind)) & 1u) != 0) [[likely]] {
      return;
    }
    faults_.offer_at(F::kUnexpectedKeyOrValue, t.begin);
    skip_line();
  }

  // Recovery: passes over a bracketed (or braced) group up to its closing
  // token at nesting level 0, which is left current, or up to the end.
  // Brackets and braces are counted separately, each by its own kind and
  // never below zero.
  void skip_group(bool brackets) {
    const TK closing = brackets ? TK::kRightBracket : TK::kRightBrace;
    std::size_t open_brackets = 0;
    std::size_t open_braces = 0;
    for (;;) {
      const Token& t = cur();
      switch (t.kind) {
        case TK::kNewline:
        case TK::kComment:
          trivia();
          continue;
        case TK::kEnd:
          return;
        case TK::kLeftBracket:
          ++open_brackets;
          break;
        case TK::kLeftBrace:
          ++open_braces;
          break;
        case TK::kRightBracket:
        case TK::kRightBrace: {
          std::size_t& count =
              t.kind == TK::kRightBracket ? open_brackets : open_braces;
          if (t.kind == closing && count == 0) return;
          if (count > 0) --count;
          break;
        }
        default:
          break;
      }
      advance();
    }
  }

  CutTokens tokens_;
  FaultCollector& faults_;
  Events& events_;
  // End of the last token passed that is not whitespace, a newline or a
  // comment: where the "unclosed" faults point. Kept as the walk goes so no
  // fault needs to walk back.
  TextOffset last_solid_end_ = 0;
};

}  // namespace quorin
