// SPDX-License-Identifier: Apache-2.0
#include "toml/tree/table.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toml/tree/document.h"
#include "toml/tree/document_testing.h"

namespace quorin {
namespace {

TEST(Table, FindsEveryKeyAcrossTheIndexThreshold) {
  // Sizes on both sides of the point where the hash index takes over, of
  // the one where its slots widen, and past a wide index's first growth.
  for (std::size_t size :
       {1u, 8u, 9u, 10u, 16u, 17u, 18u, 300u, 32766u, 32767u, 32768u, 49154u}) {
    SCOPED_TRACE(size);
    Document document;
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < size; ++i) keys.push_back("k" + std::to_string(i));
    Table& table = *document.root().table();
    for (std::size_t i = 0; i < size; ++i) {
      insert_value(table, document.arena(), keys[i], Span{i, i + 1},
                   integer_value("1", i));
      // Everything inserted so far stays findable after each insert.
      ASSERT_NE(table.find(keys[0]), nullptr);
      ASSERT_NE(table.find(keys[i]), nullptr);
    }
    for (std::size_t i = 0; i < size; ++i) {
      const Value* found = table.find(keys[i]);
      ASSERT_NE(found, nullptr) << keys[i];
      EXPECT_EQ(found->span.start, i);
    }
    EXPECT_EQ(table.find("k"), nullptr);
    EXPECT_EQ(table.find(""), nullptr);
    EXPECT_EQ(table.find("k" + std::to_string(size)), nullptr);
    ASSERT_EQ(table.entries().size(), size);
    EXPECT_EQ(table.entries().back().key(), keys.back());
  }
}

TEST(Table, KeysDifferingOnlyLateAreDistinct) {
  Document document;
  Table& table = *document.root().table();
  const std::string prefix(40, 'x');
  std::vector<std::string> keys;
  for (char c = 'a'; c <= 'z'; ++c) keys.push_back(prefix + c);
  keys.push_back(prefix);
  keys.push_back(std::string("a\0b", 3));
  keys.push_back(std::string("a\0c", 3));
  for (std::size_t i = 0; i < keys.size(); ++i) {
    ASSERT_EQ(table.find(keys[i]), nullptr);
    insert_value(table, document.arena(), keys[i], Span{i, i},
                 integer_value("1", i));
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    ASSERT_NE(table.find(keys[i]), nullptr);
    EXPECT_EQ(table.find(keys[i])->span.start, i);
  }
}

TEST(Table, SortedEntriesCompareUnsignedBytesPrefixFirst) {
  Document document;
  Table& table = *document.root().table();
  const std::vector<std::string> inserted = {
      "b", "\xC3\xA9", "ab", "", "a", "\x7F", "A", "a_", "aa", "\xFF", "Z"};
  for (std::size_t i = 0; i < inserted.size(); ++i) {
    insert_value(table, document.arena(), inserted[i], Span{i, i},
                 integer_value("1", i));
  }
  std::vector<std::string_view> order;
  for (const Entry* entry : table.sorted_entries()) {
    order.push_back(entry->key());
  }
  const std::vector<std::string_view> want = {
      "", "A", "Z", "a", "a_", "aa", "ab", "b", "\x7F", "\xC3\xA9", "\xFF"};
  EXPECT_EQ(order, want);
  // Document order is untouched.
  EXPECT_EQ(table.entries().front().key(), "b");
}

TEST(Table, FindOrAddFindsWhatIsThereAndAddsWhatIsNot) {
  // Across the point where the index takes over, and where it grows.
  for (std::size_t size : {1u, 8u, 9u, 16u, 17u, 24u, 25u, 48u, 49u, 300u}) {
    SCOPED_TRACE(size);
    Document document;
    Table& table = *document.root().table();
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < size; ++i) keys.push_back("k" + std::to_string(i));
    for (std::size_t i = 0; i < size; ++i) {
      const Table::Placement placement =
          table.find_or_add(keys[i], Span{i, i + 1}, document.arena());
      ASSERT_TRUE(placement.added);
      EXPECT_EQ(placement.value->kind, ValueKind::kString);
      EXPECT_TRUE(placement.value->text().empty());
      *placement.value = integer_value("1", i);
      // Asking again finds the same entry and adds nothing.
      const Table::Placement again =
          table.find_or_add(keys[i], Span{}, document.arena());
      ASSERT_FALSE(again.added);
      EXPECT_EQ(again.value, table.find(keys[i]));
      EXPECT_EQ(again.value->span.start, i);
    }
    ASSERT_EQ(table.entries().size(), size);
    for (std::size_t i = 0; i < size; ++i) {
      EXPECT_EQ(table.entries()[i].key(), keys[i]);
      EXPECT_EQ(table.key_span(table.entries()[i], document.arena()).start, i);
      ASSERT_NE(table.find(keys[i]), nullptr);
    }
  }
}

TEST(Table, ShrinkToFitKeepsEveryEntryAndStillGrows) {
  // Across the index threshold, and for a table fitted twice.
  for (std::size_t size : {1u, 3u, 8u, 9u, 16u, 17u, 34u, 300u}) {
    SCOPED_TRACE(size);
    Document document;
    Table& table = *document.root().table();
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < 2 * size; ++i) {
      keys.push_back("k" + std::to_string(i));
    }
    for (std::size_t i = 0; i < size; ++i) {
      insert_value(table, document.arena(), keys[i], Span{i, i + 1},
                   integer_value("1", i));
    }
    table.shrink_to_fit(document.arena());
    for (std::size_t i = size; i < 2 * size; ++i) {
      ASSERT_EQ(table.find(keys[i]), nullptr);
      insert_value(table, document.arena(), keys[i], Span{i, i + 1},
                   integer_value("1", i));
      if (i == size + 1) table.shrink_to_fit(document.arena());
    }
    ASSERT_EQ(table.entries().size(), 2 * size);
    for (std::size_t i = 0; i < 2 * size; ++i) {
      EXPECT_EQ(table.entries()[i].key(), keys[i]);
      EXPECT_EQ(table.key_span(table.entries()[i], document.arena()).start, i);
      const Value* found = table.find(keys[i]);
      ASSERT_NE(found, nullptr) << keys[i];
      EXPECT_EQ(found->span.start, i);
    }
  }
}

TEST(Table, ATableLeftIsFoundAndGrownAsOften) {
  // A table left is looked up again through scans and, past a few times
  // its size of them, through an index built anew: both must find every
  // key, add each missing one once, and keep document order.
  for (std::size_t size : {16u, 17u, 40u, 1000u}) {
    SCOPED_TRACE(size);
    Document document;
    Table& table = *document.root().table();
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < 2 * size; ++i) {
      keys.push_back("k" + std::to_string(i));
    }
    for (std::size_t i = 0; i < size; ++i) {
      insert_value(table, document.arena(), keys[i], Span{i, i + 1},
                   integer_value("1", i));
    }
    table.shrink_to_fit(document.arena());
    // Lookups of present keys, first and last, well past any budget.
    for (std::size_t round = 0; round < 12; ++round) {
      const std::size_t i = round % 2 == 0 ? 0 : size - 1;
      const Table::Placement found =
          table.find_or_add(keys[i], Span{}, document.arena());
      ASSERT_FALSE(found.added) << keys[i];
      EXPECT_EQ(found.value->span.start, i);
    }
    for (std::size_t i = size; i < 2 * size; ++i) {
      ASSERT_TRUE(
          table.find_or_add(keys[i], Span{i, i + 1}, document.arena()).added);
      ASSERT_FALSE(
          table.find_or_add(keys[i], Span{}, document.arena()).added);
      // Left once more: a table whose index was built again keeps it.
      if (i == size + size / 2) table.shrink_to_fit(document.arena());
    }
    ASSERT_EQ(table.entries().size(), 2 * size);
    for (std::size_t i = 0; i < 2 * size; ++i) {
      EXPECT_EQ(table.entries()[i].key(), keys[i]);
      ASSERT_NE(table.find(keys[i]), nullptr) << keys[i];
    }
    EXPECT_EQ(table.find("k" + std::to_string(2 * size)), nullptr);
  }
}

#ifdef QUORIN_ARENA_POISON
TEST(ArenaDeathTest, AReferenceIntoTheRunATableLeftIsCaught) {
  Document document;
  Table& table = *document.root().table();
  for (std::size_t i = 0; i < 5; ++i) {
    insert_value(table, document.arena(),
                 document.texts().keep("k" + std::to_string(i)), Span{i, i},
                 integer_value("1", i));
  }
  const Value* stale = table.find("k4");
  table.shrink_to_fit(document.arena());
  ASSERT_NE(table.find("k4"), stale);
  expect_poisoned(stale);
}
#endif

}  // namespace
}  // namespace quorin
