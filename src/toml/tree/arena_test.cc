// SPDX-License-Identifier: Apache-2.0
#include "toml/tree/arena.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "toml/tree/document.h"
#include "toml/tree/document_testing.h"

namespace quorin {
namespace {

TEST(Arena, AFittedRunGoesToTheNextArrayOfItsClass) {
  Arena arena;
  ArenaArray<Entry> first;
  for (int i = 0; i < 34; ++i) first.push_back(Entry{}, arena);
  const Entry* grown = first.data();
  first.shrink_to_fit(arena);
  EXPECT_NE(first.data(), grown);
  EXPECT_EQ(first.size(), 34u);
  // The next array to reach 64 entries takes the run the first one left.
  ArenaArray<Entry> second;
  for (int i = 0; i < 33; ++i) second.push_back(Entry{}, arena);
  EXPECT_EQ(second.data(), grown);
  // Outgrown in turn, a fitted run counts as one of the largest class it
  // holds: 32 entries, what the next array to reach 32 takes.
  const Entry* fitted = first.data();
  first.push_back(Entry{}, arena);
  EXPECT_EQ(first.size(), 35u);
  ArenaArray<Entry> third;
  for (int i = 0; i < 17; ++i) third.push_back(Entry{}, arena);
  EXPECT_EQ(third.data(), fitted);
}

TEST(Arena, LargeRunsAreNotFitted) {
  Arena arena;
  ArenaArray<Value> items;
  for (std::size_t i = 0; i < (std::size_t{1} << 16) + 1; ++i) {
    items.push_back(integer_value("1", i), arena);
  }
  const Value* before = items.data();
  const std::size_t heap = arena.heap_bytes();
  items.shrink_to_fit(arena);
  EXPECT_EQ(items.data(), before);
  EXPECT_EQ(arena.heap_bytes(), heap);
  EXPECT_EQ(Span(items.back().span).start, std::size_t{1} << 16);
}

TEST(Arena, GivenBackRunsAreReusedOnlyForTheirUnitAndClass) {
  Arena arena;
  void* run = arena.take_run(88, 3);
  arena.give_run(run, 88, 3);
  struct Case {
    std::size_t unit;
    unsigned size_class;
    bool reused;
  };
  const Case cases[] = {
      {64, 3, false},  // another element size
      {88, 2, false},  // another class
      {88, 4, false},
      {88, 3, true},
      {88, 3, false},  // already taken again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.unit << " " << c.size_class);
    EXPECT_EQ(arena.take_run(c.unit, c.size_class) == run, c.reused);
  }
}

TEST(Arena, OutgrownLargeRunsGoBackToTheHeap) {
  // A large array holds its last run only, as a vector would.
  // Large enough that the runs it outgrew inside blocks are a small part.
  const std::size_t count = std::size_t{1} << 18;
  Arena arena;
  ArenaArray<Value> items;
  for (std::size_t i = 0; i < count; ++i) {
    items.push_back(integer_value("1", i), arena);
  }
  const std::size_t last_run = count * sizeof(Value);
  EXPECT_LT(arena.heap_bytes(), last_run + last_run / 2);
  EXPECT_EQ(Span(items.back().span).start, count - 1);
}

#ifdef QUORIN_ARENA_POISON
TEST(ArenaDeathTest, AReferenceIntoAnOutgrownRunIsCaught) {
  Document document;
  Array& array = *document.new_array(false);
  array.items.push_back(integer_value("1", 5), document.arena());
  const Value* stale = &array.items[0];
  // Until the array leaves its first run.
  while (array.items.data() == stale) {
    array.items.push_back(integer_value("1", 6), document.arena());
  }
  expect_poisoned(stale);
}
#endif

}  // namespace
}  // namespace quorin
