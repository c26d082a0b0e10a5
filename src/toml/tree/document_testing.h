// SPDX-License-Identifier: Apache-2.0
// What tests read and build document trees with: dump() prints a tree as
// one line, so that tests compare text.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "toml/tree/document.h"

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

// Gives the absent `key` of `table` the value `value`, through the
// table's own lookup, growing it in `arena`. The reference lives until the
// next addition.
inline Value& insert_value(Table& table, Arena& arena, std::string_view key,
                           Span key_span, const Value& value) {
  Value& placed = *table.find_or_add(key, key_span, arena).value;
  placed = value;
  return placed;
}

// "{a=int(1) b=[str(x)] t=table{}}", entries in document order.
// Tables show their origin (table, implicit, dotted, inline), arrays of
// tables use "[[ ]]", integers other than decimal show their radix
// ("int16(ff)"), date-times their text in `text`, the text the tree was
// read from. With spans, every key and value is followed by "@start..end".
// Walks the tree with its own stack, so any depth is safe.
std::string dump(const Document& document, std::string_view text,
                 bool with_spans = false);

#ifdef QUORIN_ARENA_POISON
// Reading the value behind `stale`, which its arena has taken back, is
// caught as a use of poisoned memory.
inline void expect_poisoned(const Value* stale) {
  EXPECT_DEATH(
      {
        volatile std::uint32_t start = stale->span.start;
        static_cast<void>(start);
      },
      "use-after-poison");
}
#endif

}  // namespace quorin
