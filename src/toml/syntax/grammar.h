// SPDX-License-Identifier: Apache-2.0
// The grammar pass: the tokens turned into the events that the assembly
// pass builds from, one at a time. It checks brackets, assignments,
// separators, comments, line ends and the nesting limit, offers every fault
// to the collector the moment it meets it, and recovers so that it always
// reaches the end token. Where a key or value is missing it leaves a
// placeholder (a key or scalar event with an empty span) that the assembly
// pass reports. Whitespace, comments, the dots between key parts and the
// tokens passed over after a fault make no event.
//
// What the assembly pass can rely on, faults or not:
// - events follow the text, newline events included, except that a group
//   still open at the end of the text is completed and closed after the
//   trailing comments and newlines, at the end of its last token;
// - every key-value pair is key parts, "=", one value; every header open has
//   its key and its close, with no other event between them (the assembly
//   reads a header's parts in a context of their own until its close);
//   every array or inline-table open has its close.
//   What the text lacks is filled in with events of empty span: the close of
//   an unclosed header (at the token where it stopped) or group (at the end
//   of its last token), the "=" and value of a pair cut short, an assumed
//   separator between two elements, an empty array or inline table for a
//   stray "]" or "}". Fillers that come without a grammar fault: missing
//   key parts, missing values, the "=" and literal-string value of an
//   inline-table entry cut short by its "}", and the close of a header whose
//   key is incomplete (its placeholder key is reported first). Every other
//   filler follows a grammar fault, so nothing made of it is ever reported.
#pragma once

#include <cstdint>
#include <string_view>

#include "toml/syntax/tokens.h"

namespace quorin {

// At most this many arrays and inline tables may be open at once.
inline constexpr int kMaxOpenGroups = 80;

// Keep in sync with event_kind_name in grammar_testing.h.
enum class EventKind : std::uint8_t {
  kTableOpen,
  kTableClose,
  kArrayTableOpen,
  kArrayTableClose,
  kInlineTableOpen,
  kInlineTableClose,
  kArrayOpen,
  kArrayClose,
  kSimpleKey,
  kKeyValueSeparator,
  kScalar,
  kValueSeparator,
  kNewline,
};

// How a simple key or scalar was written; unquoted for every other event.
enum class Quoting : std::uint8_t {
  kUnquoted,
  kBasic,
  kLiteral,
  kMultilineBasic,
  kMultilineLiteral,
};

struct Event {
  EventKind kind;
  Quoting quoting;
  // A key or scalar from a plain token (see Token): plain_text() is its
  // decoded text.
  bool plain;
  TextOffset begin;
  TextOffset end;

  bool is_placeholder() const { return begin == end; }
};

// The decoded text of a plain key or string, from its token's text: the
// word itself, or what the quotes hold.
inline std::string_view plain_text(std::string_view token, Quoting quoting) {
  // A plain string is closed, so it holds both quotes.
  return quoting == Quoting::kUnquoted
             ? token
             : std::string_view(token.data() + 1, token.size() - 2);
}

}  // namespace quorin
