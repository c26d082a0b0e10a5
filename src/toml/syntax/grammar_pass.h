// SPDX-License-Identifier: Apache-2.0
// The grammar pass itself, as a template over the receiver of its events,
// so that each event is a direct call: the assembly pass in the reader, a
// recording receiver in the tests. Private to the reader: include it only
// where a receiver is built.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "toml/faults/fault_collector.h"
#include "toml/syntax/grammar.h"
#include "toml/syntax/token_cutter.h"
#include "toml/syntax/tokens.h"

namespace quorin {

// The tokens cut from the text as the pass reaches them. Tokens tile the
// text, so the current token's end is all the state there is, and the
// pass's look one token ahead is a look at one byte.
//
// Whitespace is passed over as it is cut: no event is made of it, and all
// the pass needs of it, whether the current token comes straight after
// whitespace, is kept as a flag.
class CutTokens {
 public:
  explicit CutTokens(std::string_view text)
      : text_(text), cutter_(text), end_(cutter_.start()) {}
  Token first() { return next(); }
  [[gnu::always_inline]] Token next() {
    const std::size_t solid = cutter_.whitespace_end(end_);
    after_whitespace_ = solid != end_;
    const Token token = cutter_.cut(solid);
    end_ = token.end;
    return token;
  }
  // A string is named by its one-line kind, which the pass never asks
  // about: it only looks ahead for brackets.
  TokenKind kind_after() const {
    if (end_ >= text_.size()) return TokenKind::kEnd;
    return kLeadKind[static_cast<unsigned char>(text_[end_])];
  }
  bool after_whitespace() const { return after_whitespace_; }
  bool comment_may_hold_control() const {
    return cutter_.comment_has_control();
  }

 private:
  std::string_view text_;
  TokenCutter cutter_;
  std::size_t end_;
  bool after_whitespace_ = false;
};

// One forward walk over the tokens, which are cut as it goes and need only
// a look one token ahead; each event goes to `Events::on_event` as it is
// made.
// Groups sit on `groups_`, an explicit stack bounded by kMaxOpenGroups, so
// the nesting of the text never reaches the process stack. Every branch
// either consumes a token or closes a group, which bounds the work by the
// number of tokens.
template <class Events>
class GrammarPass {
  using TK = TokenKind;
  using EK = EventKind;
  using F = FaultKind;

 public:
  GrammarPass(std::string_view text, Events& events, FaultCollector& faults)
      : text_(text),
        tokens_(text),
        faults_(faults),
        events_(events),
        cur_{TK::kEnd, false, 0, 0} {
    set_cur(tokens_.first());
    groups_.reserve(kMaxOpenGroups);
  }

  void run() {
    for (;;) {
      const Token& t = cur();
      switch (t.kind) {
        case TK::kNewline:
          newline();
          break;
        case TK::kComment:
          comment();
          break;
        case TK::kWhitespace:  // never current: passed over as it is cut
          advance();
          break;
        case TK::kBareWord:
        case TK::kBasicString:
        case TK::kLiteralString:
        case TK::kMultilineBasicString:
        case TK::kMultilineLiteralString:
        case TK::kDot:
        case TK::kEquals:
          key_value_pair();
          break;
        case TK::kLeftBracket:
          header();
          break;
        case TK::kRightBracket:
          faults_.offer_at(F::kMissingTableOpen, t.begin);
          skip_line();
          break;
        case TK::kComma:
        case TK::kLeftBrace:
        case TK::kRightBrace:
          faults_.offer_at(F::kInvalidKeyValuePair, t.begin);
          skip_line();
          break;
        case TK::kEnd:
          return;
      }
    }
  }

 private:
  // An open array or inline table. Inline tables walk four states: expecting
  // a key (at the start and after a comma), after a key, after "=", after a
  // value. An array only needs to know whether an element has been read since
  // the "[" or the last comma.
  struct Group {
    enum class State : std::uint8_t {
      kKey,
      kAfterKey,
      kAfterEquals,
      kAfterValue,
    };
    bool is_array;
    bool has_element = false;
    State state = State::kKey;
  };

  using State = typename Group::State;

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

  // A copy, so a token taken before an advance keeps its value after it.
  Token cur() const { return cur_; }
  void set_cur(const Token& token) { cur_ = token; }
  // The kind of the token after the current one; the end token is never
  // passed, so the one after it is the end again.
  TK next_kind() const { return tokens_.kind_after(); }

  [[gnu::always_inline]] void advance() {
    if (cur_.kind == TK::kEnd) [[unlikely]] return;
    if (!is_trivia(cur_.kind)) last_solid_end_ = cur_.end;
    set_cur(tokens_.next());
  }

  [[gnu::always_inline]] void emit(EK kind, TextOffset begin, TextOffset end,
            Quoting quoting = Quoting::kUnquoted, bool plain = false) {
    events_.on_event(Event{kind, quoting, plain, begin, end});
  }
  // The current token as one event of this kind, then past it.
  [[gnu::always_inline]] void take(EK kind) {
    const Token& t = cur();
    const bool quoted = kind == EK::kSimpleKey || kind == EK::kScalar;
    emit(kind, t.begin, t.end,
         quoted ? quoting_of(t.kind) : Quoting::kUnquoted, quoted && t.plain);
    advance();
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
    const Token& t = cur();
    if (t.end - t.begin == 1 && text_[t.begin] == '\r') {
      faults_.offer_at(F::kLoneCarriageReturn, t.end);
    }
    take(EK::kNewline);
  }

  // Each byte a comment may not hold, in order.
  void check_comment(const Token& t) {
    for (TextOffset i = t.begin; i < t.end; ++i) {
      const auto byte = static_cast<unsigned char>(text_[i]);
      if (byte < 0x80 && byte != '\t' && (byte < 0x20 || byte == 0x7F)) {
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
  // newline, a comment or the end may follow on its line.
  void end_of_line() {
    const Token& t = cur();
    if (is_trivia(t.kind) || t.kind == TK::kEnd) [[likely]] return;
    faults_.offer_at(F::kUnexpectedKeyOrValue, t.begin);
    skip_line();
  }

  // --- Keys -----------------------------------------------------------

  // Reads one key: parts joined by dots, with whitespace around the dots and
  // after the last part. A missing part becomes a placeholder key at the
  // token that stands in its place; that token stays for the caller. Returns
  // false when the key ends in such a placeholder (the key is incomplete).
  bool key() {
    for (;;) {
      const Token& t = cur();
      if (is_key_part(t.kind)) {
        take(EK::kSimpleKey);
      } else if (t.kind == TK::kDot) {
        // Two dots in a row, or a key that starts with one: the empty part
        // is still a part, and the dot still separates it from the next.
        placeholder(EK::kSimpleKey, t.begin);
      } else {
        placeholder(EK::kSimpleKey, t.begin);
        return false;
      }
      if (cur().kind != TK::kDot) return true;
      advance();
    }
  }

  // --- Expressions ----------------------------------------------------

  [[gnu::always_inline]] void key_value_pair() {
    const bool began_with_dot = cur().kind == TK::kDot;
    if (cur().kind == TK::kEquals) {
      placeholder(EK::kSimpleKey, cur().begin);
    } else {
      key();
    }
    if (cur().kind != TK::kEquals) [[unlikely]] {
      const TextOffset at = cur().begin;
      faults_.offer_at(
          began_with_dot ? F::kMissingValueForKey : F::kKeyWithNoValue, at);
      // The assembly pass still sees a whole pair; the fault is already
      // kept, so nothing it makes of the pair is ever reported.
      placeholder(EK::kKeyValueSeparator, at);
      placeholder(EK::kScalar, at);
      skip_line();
      return;
    }
    take(EK::kKeyValueSeparator);
    value();
    // Most values open no group: no call for them.
    if (!groups_.empty()) run_groups();
    end_of_line();
  }

  void header() {
    const bool array_table = next_kind() == TK::kLeftBracket;
    if (array_table) {
      // Both brackets are one-byte tokens.
      emit(EK::kArrayTableOpen, cur().begin, cur().end + 1);
      advance();
      advance();
    } else {
      take(EK::kTableOpen);
    }
    const bool complete = key();

    const Token& t = cur();
    if (!array_table && t.kind == TK::kRightBracket) {
      take(EK::kTableClose);
      end_of_line();
      return;
    }
    if (array_table && t.kind == TK::kRightBracket) {
      if (next_kind() == TK::kRightBracket) {
        emit(EK::kArrayTableClose, t.begin, t.end + 1);
        advance();
        advance();
        end_of_line();
        return;
      }
      faults_.offer_at(F::kUnclosedArrayTableSingle, t.end);
      placeholder(EK::kArrayTableClose, t.begin);
      skip_line();
      return;
    }
    // No closing bracket. An incomplete key is reported by the assembly
    // pass at its placeholder, so only a complete one is a fault here.
    if (complete) {
      faults_.offer_at(array_table ? F::kUnclosedArrayTable : F::kUnclosedTable,
                       last_solid_end_);
    }
    placeholder(array_table ? EK::kArrayTableClose : EK::kTableClose, t.begin);
    skip_line();
  }

  // --- Values ---------------------------------------------------------

  // A scalar from a bare word or a dot runs on over bare words, dots and a
  // whitespace directly followed by a bare word: `1979-05-27 07:32:00`,
  // `3.14` and `/srv/my data` are each one scalar. A string token is a
  // scalar by itself.
  void scalar() {
    const Token& first = cur();
    if (is_string(first.kind)) {
      take(EK::kScalar);
      return;
    }
    const TextOffset begin = first.begin;
    TextOffset end = first.end;
    advance();
    for (;;) {
      const TK kind = cur().kind;
      // A bare word joins after whitespace too; a dot only straight after
      // the word before it.
      if (kind == TK::kBareWord ||
          (kind == TK::kDot && !tokens_.after_whitespace())) {
        end = cur().end;
        advance();
        continue;
      }
      break;
    }
    emit(EK::kScalar, begin, end);
  }

  // One value after "=": a scalar, or the opening of an array or inline
  // table (whose content run_groups() then reads).
  [[gnu::always_inline]] void value() {
    while (cur().kind == TK::kEquals) [[unlikely]] {
      faults_.offer_on(F::kExtraEquals, cur().begin, cur().end);
      const TextOffset after = cur().end;
      advance();
      // Whitespace after an extra "=" stands where the value should be.
      if (tokens_.after_whitespace()) {
        placeholder(EK::kScalar, after);
        return;
      }
    }
    const Token& t = cur();
    switch (t.kind) {
      case TK::kBareWord:
      case TK::kDot:
      case TK::kBasicString:
      case TK::kLiteralString:
      case TK::kMultilineBasicString:
      case TK::kMultilineLiteralString:
        scalar();
        return;
      case TK::kLeftBracket:
        open_group(/*is_array=*/true);
        return;
      case TK::kLeftBrace:
        open_group(/*is_array=*/false);
        return;
      case TK::kRightBracket:
        faults_.offer_at(F::kMissingArrayOpening, t.begin);
        assume_empty(/*is_array=*/true);
        return;
      case TK::kRightBrace:
        faults_.offer_at(F::kMissingInlineTableOpening, t.begin);
        assume_empty(/*is_array=*/false);
        return;
      default:
        // Newline, comment, comma or end: the value is missing.
        // The placeholder is reported by the assembly pass.
        placeholder(EK::kScalar, t.begin);
        return;
    }
  }

  // A closing bracket or brace with no opening: an empty array or inline
  // table is assumed, opened at its start and closed by it.
  void assume_empty(bool is_array) {
    placeholder(is_array ? EK::kArrayOpen : EK::kInlineTableOpen,
                cur().begin);
    take(is_array ? EK::kArrayClose : EK::kInlineTableClose);
  }

  // The "[" or "{" of a value. The 81st group open at once is refused: its
  // content is skipped up to its own closing token, which closes it, so the
  // assembly pass sees an empty array or inline table.
  void open_group(bool is_array) {
    if (groups_.size() >= static_cast<std::size_t>(kMaxOpenGroups))
        [[unlikely]] {
      refuse_group(is_array);
      return;
    }
    take(is_array ? EK::kArrayOpen : EK::kInlineTableOpen);
    groups_.push_back(Group{is_array});
  }

  // Out of line, so the openings that are let in pay nothing for it.
  [[gnu::noinline]] void refuse_group(bool is_array) {
    faults_.offer_on(F::kRecursionDepth, cur().begin, cur().end);
    take(is_array ? EK::kArrayOpen : EK::kInlineTableOpen);
    skip_group(is_array);
    // Closed by its own closing token, or where its content ends.
    const EK close = is_array ? EK::kArrayClose : EK::kInlineTableClose;
    if (cur().kind == TK::kEnd) {
      placeholder(close, last_solid_end_);
    } else {
      take(close);
    }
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

  // --- Arrays and inline tables ---------------------------------------

  // Reads the content of the open groups until all of them are closed; the
  // text's end closes each with its "unclosed" fault.
  void run_groups() {
    while (!groups_.empty()) {
      const TK kind = cur().kind;
      if (is_trivia(kind)) {
        trivia();
      } else if (groups_.back().is_array) {
        array_step();
      } else {
        inline_table_step();
      }
    }
  }

  void close_group(bool at_end) {
    const bool is_array = groups_.back().is_array;
    const EK close = is_array ? EK::kArrayClose : EK::kInlineTableClose;
    groups_.pop_back();
    if (at_end) {
      placeholder(close, last_solid_end_);
    } else {
      take(close);
    }
  }

  [[gnu::always_inline]] void array_step() {
    Group& group = groups_.back();
    const Token& t = cur();
    switch (t.kind) {
      case TK::kBareWord:
      case TK::kDot:
      case TK::kBasicString:
      case TK::kLiteralString:
      case TK::kMultilineBasicString:
      case TK::kMultilineLiteralString:
      case TK::kLeftBracket:
      case TK::kLeftBrace:
        array_separator_check(group);
        group.has_element = true;
        value();  // may push a group: `group` is not used after this
        return;
      case TK::kRightBrace:
        array_separator_check(group);
        group.has_element = true;
        faults_.offer_at(F::kMissingInlineTableOpening, t.begin);
        assume_empty(/*is_array=*/false);
        return;
      case TK::kComma:
        if (group.has_element) {
          group.has_element = false;
          take(EK::kValueSeparator);
        } else {
          faults_.offer_on(F::kExtraCommaInArray, t.begin, t.end);
          advance();
        }
        return;
      case TK::kEquals:
        faults_.offer_on(F::kEqualsInArray, t.begin, t.end);
        advance();
        return;
      case TK::kRightBracket:
        close_group(/*at_end=*/false);
        return;
      case TK::kEnd:
        faults_.offer_at(F::kUnclosedArray, last_solid_end_);
        close_group(/*at_end=*/true);
        return;
      default:  // trivia, handled by run_groups()
        trivia();
        return;
    }
  }

  // Two elements with no comma between them: a separator is assumed.
  void array_separator_check(const Group& group) {
    if (!group.has_element) return;
    faults_.offer_at(F::kMissingCommaInArray, cur().begin);
    placeholder(EK::kValueSeparator, cur().begin);
  }

  // --- Inline tables --------------------------------------------------

  // What a token does inside an inline table, by state. A step first
  // offers its fault at the token's start, if it has one, then puts its
  // filler there, an event of empty span, if it has one, then enters its
  // next state, and last does its action (which may open a group, so the
  // state is set before).
  enum class Act : std::uint8_t {
    kKey,         // a key, read with key()
    kScalar,      // a value, read with scalar()
    kGroup,       // an array or inline table value
    kEquals,      // the token is the key-value separator
    kComma,       // the token is the value separator
    kPassOver,    // the token is passed over
    kSkipGroup,   // the token's bracketed group is passed over
    kEmptyArray,  // a "]" with no "[": an empty array is assumed
    kClose,       // a "}": the entry is completed and the table closed
    kCloseAtEnd,  // the text ends: the same, with "unclosed inline table"
  };
  enum class Cls : std::uint8_t {
    kKeyPart,  // a bare word or string token
    kDot,
    kEquals,
    kComma,
    kOpen,  // "[" or "{"
    kRightBracket,
    kRightBrace,
    kEnd,
  };
  struct Step {
    Act act;
    std::optional<FaultKind> fault = std::nullopt;
    std::optional<EK> filler = std::nullopt;
    std::optional<State> next = std::nullopt;  // none: the state stays
  };

  // One row per token class, one column per state: expecting a key, after
  // a key, after "=", after a value.
  static constexpr std::array<std::array<Step, 4>, 8> kInlineSteps = [] {
    using S = State;
    const Step key{Act::kKey, {}, {}, S::kAfterKey};
    const Step value{Act::kScalar, {}, {}, S::kAfterValue};
    const Step value_no_equals{Act::kScalar, F::kMissingAssignment,
                               EK::kKeyValueSeparator, S::kAfterValue};
    const Step key_no_comma{Act::kKey, F::kMissingCommaInInlineTable,
                            EK::kValueSeparator, S::kAfterKey};
    const Step close{Act::kClose};
    const Step at_end{Act::kCloseAtEnd};
    const auto refuse = [](FaultKind fault) {
      return Step{Act::kPassOver, fault};
    };
    std::array<std::array<Step, 4>, 8> steps{};
    const auto row = [&steps](Cls cls) -> std::array<Step, 4>& {
      return steps[static_cast<std::size_t>(cls)];
    };
    row(Cls::kKeyPart) = {key, value_no_equals, value, key_no_comma};
    row(Cls::kDot) = row(Cls::kKeyPart);
    row(Cls::kEquals) = {
        Step{Act::kEquals, {}, EK::kSimpleKey, S::kAfterEquals},
        Step{Act::kEquals, {}, {}, S::kAfterEquals},
        refuse(F::kExtraAssignmentValue), refuse(F::kExtraAssignmentComma)};
    row(Cls::kComma) = {
        refuse(F::kExtraCommaInInlineTableKey),
        refuse(F::kExtraCommaInInlineTableEquals),
        refuse(F::kExtraCommaInInlineTableValue),
        Step{Act::kComma, {}, {}, S::kKey}};
    row(Cls::kOpen) = {
        Step{Act::kSkipGroup, F::kMissingKeyForElementKey},
        Step{Act::kGroup, F::kMissingAssignment, EK::kKeyValueSeparator,
             S::kAfterValue},
        Step{Act::kGroup, {}, {}, S::kAfterValue},
        Step{Act::kSkipGroup, F::kMissingKeyForElementComma}};
    row(Cls::kRightBracket) = {
        refuse(F::kInvalidInlineElementKey),
        refuse(F::kInvalidInlineElementEquals),
        Step{Act::kEmptyArray, F::kMissingArrayOpening, {}, S::kAfterValue},
        refuse(F::kInvalidInlineElementComma)};
    row(Cls::kRightBrace) = {close, close, close, close};
    row(Cls::kEnd) = {at_end, at_end, at_end, at_end};
    return steps;
  }();

  // The class of each token kind; trivia never comes here.
  static constexpr std::array<Cls, 16> kInlineClass = [] {
    std::array<Cls, 16> classes{};
    classes.fill(Cls::kKeyPart);
    classes[static_cast<std::size_t>(TK::kDot)] = Cls::kDot;
    classes[static_cast<std::size_t>(TK::kEquals)] = Cls::kEquals;
    classes[static_cast<std::size_t>(TK::kComma)] = Cls::kComma;
    classes[static_cast<std::size_t>(TK::kLeftBracket)] = Cls::kOpen;
    classes[static_cast<std::size_t>(TK::kLeftBrace)] = Cls::kOpen;
    classes[static_cast<std::size_t>(TK::kRightBracket)] = Cls::kRightBracket;
    classes[static_cast<std::size_t>(TK::kRightBrace)] = Cls::kRightBrace;
    classes[static_cast<std::size_t>(TK::kEnd)] = Cls::kEnd;
    return classes;
  }();

  // Each cell's step compiled on its own, its fault, filler and state
  // known at compile time, so the table costs no more than a switch.
  void inline_table_step() {
    const auto cls = kInlineClass[static_cast<std::size_t>(cur().kind)];
    const auto cell = static_cast<std::size_t>(cls) * 4 +
                      static_cast<std::size_t>(groups_.back().state);
    run_cell(cell, std::make_index_sequence<8 * 4>());
  }

  template <std::size_t... cells>
  [[gnu::always_inline]] void run_cell(std::size_t cell,
                                       std::index_sequence<cells...>) {
    (void)((cell == cells && (inline_step<cells>(), true)) || ...);
  }

  template <std::size_t cell>
  [[gnu::always_inline]] void inline_step() {
    static constexpr Step step = kInlineSteps[cell / 4][cell % 4];
    constexpr auto state = static_cast<State>(cell % 4);
    const Token t = cur();
    if constexpr (step.fault) faults_.offer_at(*step.fault, t.begin);
    if constexpr (step.filler) placeholder(*step.filler, t.begin);
    if constexpr (step.next) groups_.back().state = *step.next;
    // The group is not used below: an action may push a group.
    if constexpr (step.act == Act::kKey) {
      key();
    } else if constexpr (step.act == Act::kScalar) {
      scalar();
    } else if constexpr (step.act == Act::kGroup) {
      open_group(t.kind == TK::kLeftBracket);
    } else if constexpr (step.act == Act::kEquals) {
      take(EK::kKeyValueSeparator);
    } else if constexpr (step.act == Act::kComma) {
      take(EK::kValueSeparator);
    } else if constexpr (step.act == Act::kPassOver) {
      advance();
    } else if constexpr (step.act == Act::kSkipGroup) {
      advance();
      skip_group(t.kind == TK::kLeftBracket);
      advance();
    } else if constexpr (step.act == Act::kEmptyArray) {
      assume_empty(/*is_array=*/true);
    } else if constexpr (step.act == Act::kClose) {
      // `{a}` and `{a =}`: the missing value becomes a literal-string
      // placeholder, which the assembly pass reports at the "}".
      complete_entry(state, t.begin);
      close_group(/*at_end=*/false);
    } else {
      static_assert(step.act == Act::kCloseAtEnd);
      const TextOffset at = last_solid_end_;
      complete_entry(state, at);
      faults_.offer_at(F::kUnclosedInlineTable, at);
      close_group(/*at_end=*/true);
    }
  }

  // Where an inline table ends after a key or an "=", the entry is
  // completed with placeholders.
  void complete_entry(State state, TextOffset at) {
    if (state == State::kAfterKey) placeholder(EK::kKeyValueSeparator, at);
    if (state == State::kAfterKey || state == State::kAfterEquals) {
      placeholder(EK::kScalar, at, Quoting::kLiteral);
    }
  }

  std::string_view text_;
  CutTokens tokens_;
  FaultCollector& faults_;
  Events& events_;
  std::vector<Group> groups_;
  Token cur_;
  // End of the last token passed that is not whitespace, a newline or a
  // comment: where the "unclosed" faults point. Kept as the walk goes so no
  // fault needs to walk back.
  TextOffset last_solid_end_ = 0;
};

}  // namespace quorin
