// SPDX-License-Identifier: Apache-2.0
// The grammar pass itself, as a template over the receiver of its events,
// so that each event is a direct call: the assembly pass in the reader, a
// recording receiver in the tests. Private to the reader: include it only
// where a receiver is built. Tokens, trivia and recovery are in
// token_walk.h, the inside of an inline table in inline_table_steps.h.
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
#include "toml/syntax/inline_table_steps.h"
#include "toml/syntax/token_walk.h"
#include "toml/syntax/tokens.h"

namespace quorin {

// One forward walk over the tokens, which are cut as it goes and need only
// a look one token ahead; each event goes to `Events::on_event` as it is
// made.
// Groups sit on `groups_`, an explicit stack bounded by kMaxOpenGroups, so
// the nesting of the text never reaches the process stack. Every branch
// either consumes a token or closes a group, which bounds the work by the
// number of tokens.
template <class Events>
class GrammarPass : private TokenWalk<Events> {
  using Walk = TokenWalk<Events>;
  using typename Walk::TK;
  using typename Walk::EK;
  using typename Walk::F;
  using Walk::advance;
  using Walk::comment;
  using Walk::cur;
  using Walk::emit;
  using Walk::end_of_line;
  using Walk::faults_;
  using Walk::is_string;
  using Walk::is_key_part;
  using Walk::last_solid_end_;
  using Walk::newline;
  using Walk::next_kind;
  using Walk::placeholder;
  using Walk::skip_group;
  using Walk::skip_line;
  using Walk::starts_scalar;
  using Walk::starts_value;
  using Walk::take;
  using Walk::tokens_;
  using Walk::trivia;
  using Walk::is_trivia;

 public:
  GrammarPass(std::string_view text, Events& events, FaultCollector& faults)
      : Walk(text, events, faults) {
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
  using State = InlineState;

  // An open array or inline table. An inline table walks the four states
  // of InlineState; an array only needs to know whether an element has
  // been read since the "[" or the last comma.
  struct Group {
    bool is_array;
    bool has_element = false;
    State state = State::kKey;
  };

  // --- Keys -----------------------------------------------------------

  // Reads one key: parts joined by dots, with whitespace around the dots and
  // after the last part. A missing part becomes a placeholder key at the
  // token that stands in its place; that token stays for the caller. Returns
  // false when the key ends in such a placeholder (the key is incomplete).
  [[gnu::always_inline]] bool key() {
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
  // scalar by itself. Inline in its three callers (a pair's value, an
  // array's element, an inline table's value): a call of its own cost
  // about a sixth of it in registers saved and restored.
  [[gnu::always_inline]] void scalar() {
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
          (kind == TK::kDot && !tokens_.after_whitespace(cur().begin))) {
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
      if (tokens_.after_whitespace(cur().begin)) {
        placeholder(EK::kScalar, after);
        return;
      }
    }
    const Token& t = cur();
    if (starts_scalar(t.kind)) [[likely]] {
      scalar();
      return;
    }
    switch (t.kind) {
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
  // assembly pass sees an empty array or inline table. Inline where groups
  // open and close, as scalar() is, for the same saving.
  [[gnu::always_inline]] void open_group(bool is_array) {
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

  [[gnu::always_inline]] void close_group(bool at_end) {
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
    if (starts_value(t.kind)) [[likely]] {
      array_separator_check(group);
      group.has_element = true;
      value();  // may push a group: `group` is not used after this
      return;
    }
    switch (t.kind) {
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

  // Each cell's step compiled on its own, its fault, filler and state
  // known at compile time, so the table costs no more than a switch.
  static constexpr std::size_t kInlineStates = kInlineSteps[0].size();
  // Inline in run_groups, which loops over the steps of a group: as a call
  // of its own, each step saved and restored the registers that its
  // largest cells need, about a fifth of a step's cost.
  [[gnu::always_inline]] void inline_table_step() {
    const auto cls = kInlineClass[static_cast<std::size_t>(cur().kind)];
    const auto cell = static_cast<std::size_t>(cls) * kInlineStates +
                      static_cast<std::size_t>(groups_.back().state);
    run_cell(cell,
             std::make_index_sequence<kInlineSteps.size() * kInlineStates>());
  }

  template <std::size_t... cells>
  [[gnu::always_inline]] void run_cell(std::size_t cell,
                                       std::index_sequence<cells...>) {
    (void)((cell == cells && (inline_step<cells>(), true)) || ...);
  }

  template <std::size_t cell>
  [[gnu::always_inline]] void inline_step() {
    static constexpr InlineStep step =
        kInlineSteps[cell / kInlineStates][cell % kInlineStates];
    constexpr auto state = static_cast<State>(cell % kInlineStates);
    const Token t = cur();
    if constexpr (step.fault) faults_.offer_at(*step.fault, t.begin);
    if constexpr (step.filler) placeholder(*step.filler, t.begin);
    if constexpr (step.next) groups_.back().state = *step.next;
    // The group is not used below: an action may push a group.
    if constexpr (step.act == InlineAct::kKey) {
      key();
    } else if constexpr (step.act == InlineAct::kScalar) {
      scalar();
    } else if constexpr (step.act == InlineAct::kGroup) {
      open_group(t.kind == TK::kLeftBracket);
    } else if constexpr (step.act == InlineAct::kEquals) {
      take(EK::kKeyValueSeparator);
    } else if constexpr (step.act == InlineAct::kComma) {
      take(EK::kValueSeparator);
    } else if constexpr (step.act == InlineAct::kPassOver) {
      advance();
    } else if constexpr (step.act == InlineAct::kSkipGroup) {
      advance();
      skip_group(t.kind == TK::kLeftBracket);
      advance();
    } else if constexpr (step.act == InlineAct::kEmptyArray) {
      assume_empty(/*is_array=*/true);
    } else if constexpr (step.act == InlineAct::kClose) {
      // `{a}` and `{a =}`: the missing value becomes a literal-string
      // placeholder, which the assembly pass reports at the "}".
      complete_entry(state, t.begin);
      close_group(/*at_end=*/false);
    } else {
      static_assert(step.act == InlineAct::kCloseAtEnd);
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

  std::vector<Group> groups_;
};

}  // namespace quorin
