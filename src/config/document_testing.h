// SPDX-License-Identifier: Apache-2.0
// What tests read and build document trees with: dump() prints a tree as
// one line, so that tests compare text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "config/document.h"

namespace quorin {

// A decimal integer of `digits` whose span starts at `at`, for trees built
// by hand.
inline Value integer_value(std::string_view digits, std::size_t at) {
  Value value;
  value.kind = ValueKind::kInteger;
  value.span = Span{at, at + digits.size()};
  value.set_text(digits);
  return value;
}

// "{a=int(1) b=[str(x)] t=table{}}", entries in document order.
// Tables show their origin (table, implicit, dotted, inline), arrays of
// tables use "[[ ]]", integers other than decimal show their radix
// ("int16(ff)"). With spans, every key and value is followed by "@start..end".
// Walks the tree with its own stack, so any depth is safe.
std::string dump(const Document& document, bool with_spans = false);

}  // namespace quorin
