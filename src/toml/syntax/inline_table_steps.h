// SPDX-License-Identifier: Apache-2.0
// The inside of an inline table as a table of steps: one row per class of
// token, one column per state of the open table. The grammar pass
// (grammar_pass.h) compiles each cell into a step of its own. faults.h
// names, beside each fault kind these cells offer, the state it comes from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "toml/faults/faults.h"
#include "toml/syntax/grammar.h"
#include "toml/syntax/tokens.h"

namespace quorin {

// Expecting a key (at the start and after a comma), after a key, after
// "=", after a value.
enum class InlineState : std::uint8_t {
  kKey,
  kAfterKey,
  kAfterEquals,
  kAfterValue,
};

// What a token does inside an inline table, by state. A step first
// offers its fault at the token's start, if it has one, then puts its
// filler there, an event of empty span, if it has one, then enters its
// next state, and last does its action (which may open a group, so the
// state is set before).
enum class InlineAct : std::uint8_t {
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
enum class InlineTokenClass : std::uint8_t {
  kKeyPart,  // a bare word or string token
  kDot,
  kEquals,
  kComma,
  kOpen,  // "[" or "{"
  kRightBracket,
  kRightBrace,
  kEnd,
};
struct InlineStep {
  InlineAct act;
  std::optional<FaultKind> fault = std::nullopt;
  std::optional<EventKind> filler = std::nullopt;
  std::optional<InlineState> next = std::nullopt;  // none: the state stays
};

// One row per token class, one column per state: expecting a key, after
// a key, after "=", after a value.
inline constexpr std::array<std::array<InlineStep, 4>, 8> kInlineSteps = [] {
  using S = InlineState;
  const InlineStep key{InlineAct::kKey, {}, {}, S::kAfterKey};
  const InlineStep value{InlineAct::kScalar, {}, {}, S::kAfterValue};
  const InlineStep value_no_equals{InlineAct::kScalar, FaultKind::kMissingAssignment,
                             EventKind::kKeyValueSeparator, S::kAfterValue};
  const InlineStep key_no_comma{InlineAct::kKey, FaultKind::kMissingCommaInInlineTable,
                          EventKind::kValueSeparator, S::kAfterKey};
  const InlineStep close{InlineAct::kClose};
  const InlineStep at_end{InlineAct::kCloseAtEnd};
  const auto refuse = [](FaultKind fault) {
    return InlineStep{InlineAct::kPassOver, fault};
  };
  std::array<std::array<InlineStep, 4>, 8> steps{};
  const auto row = [&steps](InlineTokenClass cls) -> std::array<InlineStep, 4>& {
    return steps[static_cast<std::size_t>(cls)];
  };
  row(InlineTokenClass::kKeyPart) = {key, value_no_equals, value, key_no_comma};
  row(InlineTokenClass::kDot) = row(InlineTokenClass::kKeyPart);
  row(InlineTokenClass::kEquals) = {
      InlineStep{InlineAct::kEquals, {}, EventKind::kSimpleKey, S::kAfterEquals},
      InlineStep{InlineAct::kEquals, {}, {}, S::kAfterEquals},
      refuse(FaultKind::kExtraAssignmentValue), refuse(FaultKind::kExtraAssignmentComma)};
  row(InlineTokenClass::kComma) = {
      refuse(FaultKind::kExtraCommaInInlineTableKey),
      refuse(FaultKind::kExtraCommaInInlineTableEquals),
      refuse(FaultKind::kExtraCommaInInlineTableValue),
      InlineStep{InlineAct::kComma, {}, {}, S::kKey}};
  row(InlineTokenClass::kOpen) = {
      InlineStep{InlineAct::kSkipGroup, FaultKind::kMissingKeyForElementKey},
      InlineStep{InlineAct::kGroup, FaultKind::kMissingAssignment, EventKind::kKeyValueSeparator,
           S::kAfterValue},
      InlineStep{InlineAct::kGroup, {}, {}, S::kAfterValue},
      InlineStep{InlineAct::kSkipGroup, FaultKind::kMissingKeyForElementComma}};
  row(InlineTokenClass::kRightBracket) = {
      refuse(FaultKind::kInvalidInlineElementKey),
      refuse(FaultKind::kInvalidInlineElementEquals),
      InlineStep{InlineAct::kEmptyArray, FaultKind::kMissingArrayOpening, {}, S::kAfterValue},
      refuse(FaultKind::kInvalidInlineElementComma)};
  row(InlineTokenClass::kRightBrace) = {close, close, close, close};
  row(InlineTokenClass::kEnd) = {at_end, at_end, at_end, at_end};
  return steps;
}();

// The class of each token kind; trivia never comes here.
inline constexpr std::array<InlineTokenClass, 16> kInlineClass = [] {
  std::array<InlineTokenClass, 16> classes{};
  classes.fill(InlineTokenClass::kKeyPart);
  classes[static_cast<std::size_t>(TokenKind::kDot)] = InlineTokenClass::kDot;
  classes[static_cast<std::size_t>(TokenKind::kEquals)] = InlineTokenClass::kEquals;
  classes[static_cast<std::size_t>(TokenKind::kComma)] = InlineTokenClass::kComma;
  classes[static_cast<std::size_t>(TokenKind::kLeftBracket)] = InlineTokenClass::kOpen;
  classes[static_cast<std::size_t>(TokenKind::kLeftBrace)] = InlineTokenClass::kOpen;
  classes[static_cast<std::size_t>(TokenKind::kRightBracket)] = InlineTokenClass::kRightBracket;
  classes[static_cast<std::size_t>(TokenKind::kRightBrace)] = InlineTokenClass::kRightBrace;
  classes[static_cast<std::size_t>(TokenKind::kEnd)] = InlineTokenClass::kEnd;
  return classes;
}();

}  // namespace quorin
