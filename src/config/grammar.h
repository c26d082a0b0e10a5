// The grammar pass: the token list turned into the event list that the
// assembly pass walks. It checks brackets, assignments, separators, comments,
// line ends and the nesting limit, offers every fault to the collector the
// moment it meets it, and recovers so that it always reaches the end token.
// Where a key or value is missing it leaves a placeholder (a key or scalar
// event with an empty span) that the assembly pass reports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/fault_collector.h"
#include "config/tokenizer.h"

namespace quorin {

// At most this many arrays and inline tables may be open at once.
inline constexpr int kMaxOpenGroups = 80;

// Keep in sync with event_kind_name in grammar.cc.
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
  kKeySeparator,
  kKeyValueSeparator,
  kScalar,
  kValueSeparator,
  kWhitespace,
  kComment,
  kNewline,
  kError,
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
  TextOffset begin;
  TextOffset end;

  bool is_placeholder() const { return begin == end; }
};

std::vector<Event> run_grammar(std::string_view text,
                               const std::vector<Token>& tokens,
                               FaultCollector& faults);

// Tests only: "key(a) kv scalar(1) nl", with the quoting where it is not
// unquoted ("key'(a)" for literal) and "<>" for a placeholder.
std::string dump(std::string_view text, const std::vector<Event>& events);

}  // namespace quorin
