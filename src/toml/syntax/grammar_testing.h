// SPDX-License-Identifier: Apache-2.0
// Tests only: the grammar pass run into a receiver that records its events,
// and a word per event to compare them by. It is the pass the reader runs,
// handed a different receiver.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toml/syntax/tokens.h"

#include "toml/faults/fault_collector.h"
#include "toml/syntax/grammar.h"
#include "toml/syntax/grammar_pass.h"
#include "toml/syntax/token_testing.h"

namespace quorin::testing_support {

class EventRecorder {
 public:
  void on_event(const Event& event) { events.push_back(event); }
  std::vector<Event> events;
};

inline std::vector<Event> record_grammar(std::string_view text,
                                         FaultCollector& faults) {
  EventRecorder recorder;
  GrammarPass<EventRecorder>(text, recorder, faults).run();
  return std::move(recorder.events);
}

// Keep in sync with EventKind in grammar.h.
inline std::string_view event_kind_name(EventKind kind) {
  switch (kind) {
    case EventKind::kTableOpen: return "[";
    case EventKind::kTableClose: return "]";
    case EventKind::kArrayTableOpen: return "[[";
    case EventKind::kArrayTableClose: return "]]";
    case EventKind::kInlineTableOpen: return "{";
    case EventKind::kInlineTableClose: return "}";
    case EventKind::kArrayOpen: return "a[";
    case EventKind::kArrayClose: return "a]";
    case EventKind::kSimpleKey: return "key";
    case EventKind::kKeyValueSeparator: return "=";
    case EventKind::kScalar: return "scalar";
    case EventKind::kValueSeparator: return ",";
    case EventKind::kNewline: return "nl";
  }
  return "?";
}

inline std::string_view quoting_mark(Quoting quoting) {
  switch (quoting) {
    case Quoting::kUnquoted: return "";
    case Quoting::kBasic: return "\"";
    case Quoting::kLiteral: return "'";
    case Quoting::kMultilineBasic: return "\"\"\"";
    case Quoting::kMultilineLiteral: return "'''";
  }
  return "?";
}

// One word per event, separated by spaces, such as
// "key(a) = a[ scalar(1) , scalar'('x') a] nl". Headers are "[" "]" and
// "[[" "]]", inline tables "{" "}", arrays "a[" "a]"; "=" is the key-value
// separator and "," the value separator. Keys and scalars show their text
// in parentheses, after a quoting mark: none when unquoted, then ", ', """
// and ''' for basic, literal and the two multi-line forms. An empty span is
// "<>": "key<>", "scalar'<>", "a]<>".
inline std::string dump(std::string_view text,
                        const std::vector<Event>& events) {
  std::string out;
  for (const Event& event : events) {
    if (!out.empty()) out += ' ';
    out += event_kind_name(event.kind);
    out += quoting_mark(event.quoting);
    if (event.is_placeholder()) {
      out += "<>";
    } else if (event.kind == EventKind::kSimpleKey ||
               event.kind == EventKind::kScalar) {
      out += '(';
      append_dump_text(out, text.substr(event.begin, event.end - event.begin));
      out += ')';
    }
  }
  return out;
}

// Whatever the text, every open event has its close, properly nested,
// every span lies inside the text, and the events of tokens follow the
// text (fillers of empty span may stand where a group left open at the end
// stopped): what the assembly pass relies on.
inline void expect_well_formed(std::string_view text,
                        const std::vector<Event>& events) {
  std::vector<EventKind> open;
  TextOffset last_begin = 0;
  for (const Event& e : events) {
    ASSERT_LE(e.begin, e.end);
    ASSERT_LE(e.end, text.size());
    if (!e.is_placeholder()) {
      ASSERT_GE(e.begin, last_begin) << "event out of text order";
      last_begin = e.begin;
    }
    switch (e.kind) {
      case EventKind::kTableOpen:
      case EventKind::kArrayTableOpen:
      case EventKind::kInlineTableOpen:
      case EventKind::kArrayOpen:
        open.push_back(e.kind);
        break;
      case EventKind::kTableClose:
      case EventKind::kArrayTableClose:
      case EventKind::kInlineTableClose:
      case EventKind::kArrayClose:
        ASSERT_FALSE(open.empty());
        EXPECT_EQ(static_cast<int>(open.back()) + 1, static_cast<int>(e.kind));
        open.pop_back();
        break;
      default:
        break;
    }
  }
  EXPECT_TRUE(open.empty());
}

}  // namespace quorin::testing_support
