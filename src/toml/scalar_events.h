// SPDX-License-Identifier: Apache-2.0
// The values of the grammar pass's scalar events: the plainest of them
// (small decimal integers, booleans, strings without escapes) built from
// their span right where the event is taken, the rest decoded out of line
// with every fault they hold offered. The assembly places what comes out.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "toml/faults/fault_collector.h"
#include "toml/faults/faults.h"
#include "toml/faults/span.h"
#include "toml/syntax/grammar.h"
#include "toml/tree/document.h"
#include "toml/tree/value.h"
#include "toml/values/scalars.h"
#include "toml/values/strings.h"

namespace quorin {

// The fault of a quoted value the grammar pass had to make up: it has no
// closing quote because it has no text at all.
inline FaultKind unclosed_fault(Quoting quoting) {
  switch (quoting) {
    case Quoting::kBasic:
      return FaultKind::kBasicStringUnclosed;
    case Quoting::kMultilineBasic:
      return FaultKind::kMultilineBasicUnclosed;
    case Quoting::kMultilineLiteral:
      return FaultKind::kMultilineLiteralUnclosed;
    case Quoting::kLiteral:
    case Quoting::kUnquoted:
      break;
  }
  return FaultKind::kLiteralStringUnclosed;
}

class ScalarEvents {
 public:
  // `text` is the document's text; copied texts go to `document`'s store.
  ScalarEvents(std::string_view text, FaultCollector& faults,
               Document& document)
      : text_(text), faults_(faults), document_(document) {}

  [[gnu::always_inline]] Value decode(const Event& event) {
    Value value;
    if (!read_plainest<true>(event, &value)) decode_rest(event, value);
    return value;
  }

  // An array item the tree does not keep (Keep::kTables): the same reading
  // and the same faults, but a plainest item, which has none, builds
  // nothing and is read right where its event is taken, with no call.
  [[gnu::always_inline]] void check(const Event& event) {
    if (!read_plainest<false>(event, nullptr)) check_rest(event);
  }

 private:
  [[gnu::noinline]] void check_rest(const Event& event) {
    Value value;
    decode_rest(event, value);
  }

  // The plainest scalars and the plain strings, read from the span alone;
  // false, with nothing set, for every other event. With `kBuild` false no
  // value is built, as no one would read it.
  template <bool kBuild>
  [[gnu::always_inline]] bool read_plainest(const Event& event, Value* value) {
    // An event lies within the text, its begin at or before its end; what
    // the checks below keep from the fast paths is an event that does not.
    if (event.begin > event.end || event.end > text_.size()) [[unlikely]] {
      return false;
    }
    // Its text is its span, so the length of a plainest scalar's or plain
    // string's text follows from the span as the tree keeps it.
    const std::string_view token(text_.data() + event.begin,
                                 event.end - event.begin);
    if (event.quoting == Quoting::kUnquoted) {
      const Plainest plainest = quorin::read_plainest(token);
      if (plainest == Plainest::kNone) return false;
      if constexpr (kBuild) {
        value->span = Span{event.begin, event.end};
        if (plainest == Plainest::kInteger) {
          value->kind = ValueKind::kInteger;
        } else {
          value->kind = ValueKind::kBoolean;
          value->boolean = plainest == Plainest::kTrue;
        }
        value->set_text(token);
      }
      return true;
    }
    if (!event.plain) [[unlikely]] return false;
    if constexpr (kBuild) {
      value->span = Span{event.begin, event.end};
      value->kind = ValueKind::kString;
      value->set_text(plain_text(token, event.quoting));
    }
    return true;
  }

  // Every scalar read_plainest leaves, decoded with its faults offered.
  [[gnu::always_inline]] void decode_rest(const Event& event, Value& value) {
    value.span = Span{event.begin, std::max(event.begin, event.end)};
    const std::string_view token = text_of(text_, Span{event.begin, event.end});
    if (event.quoting == Quoting::kUnquoted) {
      decode_unquoted(value, token, event.begin);
      return;
    }
    value.kind = ValueKind::kString;
    decode_quoted(value, token, event);
  }

  // The rest of the unquoted scalars, and the strings that need decoding:
  // out of line, so that the plainest values pay nothing for their frame.
  [[gnu::noinline]] void decode_unquoted(Value& value, std::string_view token,
                                         TextOffset begin) {
    const UnquotedScalar scalar =
        decode_unquoted_scalar(token, begin, faults_, document_.texts());
    value.kind = scalar.kind;
    if (value.kind == ValueKind::kTable || value.kind == ValueKind::kArray) {
      value.kind = ValueKind::kString;  // a scalar is never a container
    }
    // A date-time keeps its text as written, which it is read again from.
    document_.texts().set_text(
        value, value.kind == ValueKind::kDateTime ? token : scalar.text);
    // Ten is a value's radix until it is set: most numbers leave it so.
    if (scalar.radix != 10) value.set_radix(scalar.radix);
    value.boolean = scalar.boolean;
    // Converted by the decoder, while the digits are at hand, rather than by
    // a later walk over the whole tree.
    if ((value.kind == ValueKind::kInteger ||
         value.kind == ValueKind::kFloat) &&
        !scalar.converts) {
      value.overflows = true;
      document_.note_unconvertible_number();
    }
  }

  [[gnu::noinline]] void decode_quoted(Value& value, std::string_view token,
                                       const Event& event) {
    if (event.is_placeholder()) {
      // A value the grammar pass put in for one the text lacks, such as the
      // value of a bare key at the end of an inline table.
      faults_.offer_at(unclosed_fault(event.quoting), event.begin);
      return;
    }
    document_.texts().set_text(
        value, decode_string(token, event.quoting, event.begin, faults_,
                             document_.texts(), scratch_));
  }

  std::string_view text_;
  FaultCollector& faults_;
  Document& document_;
  // The string decoder builds an escaped text here before the store keeps
  // a copy.
  std::string scratch_;
};

}  // namespace quorin
