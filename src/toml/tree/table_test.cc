// SPDX-License-Identifier: Apache-2.0
#include "toml/tree/table.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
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
    for (std::size_t i = 0; i < size; ++i)
      keys.push_back("k" + std::to_string(i));
    Table& table = *document.root().table();
    for (std::size_t i = 0; i < size; ++i) {
      insert_value(table, document.arena(), keys[i], Span{i, i + 1},
                   integer_value("1", i));
      // Everything inserted so far stays findable after each insert.
      ASSERT_NE(table.find(keys[0], document.arena()), nullptr);
      ASSERT_NE(table.find(keys[i], document.arena()), nullptr);
    }
    for (std::size_t i = 0; i < size; ++i) {
      const Value* found = table.find(keys[i], document.arena());
      ASSERT_NE(found, nullptr) << keys[i];
      EXPECT_EQ(found->span.start, i);
    }
    EXPECT_EQ(table.find("k", document.arena()), nullptr);
    EXPECT_EQ(table.find("", document.arena()), nullptr);
    EXPECT_EQ(table.find("k" + std::to_string(size), document.arena()),
              nullptr);
    ASSERT_EQ(table.entries().size(), size);
    EXPECT_EQ(table.entries().back().key(document.arena()), keys.back());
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
    ASSERT_EQ(table.find(keys[i], document.arena()), nullptr);
    insert_value(table, document.arena(), keys[i], Span{i, i},
                 integer_value("1", i));
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    ASSERT_NE(table.find(keys[i], document.arena()), nullptr);
    EXPECT_EQ(table.find(keys[i], document.arena())->span.start, i);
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
  for (const Entry* entry : table.sorted_entries(document.arena())) {
    order.push_back(entry->key(document.arena()));
  }
  const std::vector<std::string_view> want = {
      "", "A", "Z", "a", "a_", "aa", "ab", "b", "\x7F", "\xC3\xA9", "\xFF"};
  EXPECT_EQ(order, want);
  // Document order is untouched.
  EXPECT_EQ(table.entries().front().key(document.arena()), "b");
}

TEST(Table, FindOrAddFindsWhatIsThereAndAddsWhatIsNot) {
  // Across the point where the index takes over, and where it grows.
  for (std::size_t size : {1u, 8u, 9u, 16u, 17u, 24u, 25u, 48u, 49u, 300u}) {
    SCOPED_TRACE(size);
    Document document;
    Table& table = *document.root().table();
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < size; ++i)
      keys.push_back("k" + std::to_string(i));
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
      EXPECT_EQ(again.value, table.find(keys[i], document.arena()));
      EXPECT_EQ(again.value->span.start, i);
    }
    ASSERT_EQ(table.entries().size(), size);
    for (std::size_t i = 0; i < size; ++i) {
      EXPECT_EQ(table.entries()[i].key(document.arena()), keys[i]);
      EXPECT_EQ(table.key_span(table.entries()[i], document.arena()).start, i);
      ASSERT_NE(table.find(keys[i], document.arena()), nullptr);
    }
  }
}

// Keys k0 to k(2 size - 1), of which the first `size` are inserted into
// the root in order, each with the span of its index.
std::vector<std::string> fill_first_half(Document& document,
                                         std::size_t size) {
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < 2 * size; ++i) {
    keys.push_back("k" + std::to_string(i));
  }
  for (std::size_t i = 0; i < size; ++i) {
    insert_value(*document.root().table(), document.arena(), keys[i],
                 Span{i, i + 1}, integer_value("1", i));
  }
  return keys;
}

TEST(Table, ShrinkToFitKeepsEveryEntryAndStillGrows) {
  // Across the index threshold, and for a table fitted twice.
  for (std::size_t size : {1u, 3u, 8u, 9u, 16u, 17u, 34u, 300u}) {
    SCOPED_TRACE(size);
    Document document;
    Table& table = *document.root().table();
    const std::vector<std::string> keys = fill_first_half(document, size);
    table.shrink_to_fit(document.arena());
    for (std::size_t i = size; i < 2 * size; ++i) {
      ASSERT_EQ(table.find(keys[i], document.arena()), nullptr);
      insert_value(table, document.arena(), keys[i], Span{i, i + 1},
                   integer_value("1", i));
      if (i == size + 1) table.shrink_to_fit(document.arena());
    }
    ASSERT_EQ(table.entries().size(), 2 * size);
    for (std::size_t i = 0; i < 2 * size; ++i) {
      EXPECT_EQ(table.entries()[i].key(document.arena()), keys[i]);
      EXPECT_EQ(table.key_span(table.entries()[i], document.arena()).start, i);
      const Value* found = table.find(keys[i], document.arena());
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
    const std::vector<std::string> keys = fill_first_half(document, size);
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
      ASSERT_FALSE(table.find_or_add(keys[i], Span{}, document.arena()).added);
      // Left once more: a table whose index was built again keeps it.
      if (i == size + size / 2) table.shrink_to_fit(document.arena());
    }
    ASSERT_EQ(table.entries().size(), 2 * size);
    for (std::size_t i = 0; i < 2 * size; ++i) {
      EXPECT_EQ(table.entries()[i].key(document.arena()), keys[i]);
      ASSERT_NE(table.find(keys[i], document.arena()), nullptr) << keys[i];
    }
    EXPECT_EQ(table.find("k" + std::to_string(2 * size), document.arena()),
              nullptr);
  }
}

// Keys that are views of the text keep only their place in it, and their
// length and span come back from the text: every way a key may be written
// must still be found under its decoded form, and only under it.
TEST(Table, KeysThatAreViewsOfTheTextAreFoundUnderTheirDecodedForm) {
  const std::string text =
      "abc = 1\n\"abc\" = 2\n'x\"y' = 3\n\"x'y\" = 4\n\"\" = 5\n'' = 6\n"
      "k\xC3\xA9 = 7\nk = 8\na-b_9 = 9\n'a-b_9' = 10\nend";
  struct Case {
    std::string_view written;  // as in the text
    std::string_view decoded;
    bool added;
  };
  const std::vector<Case> cases = {
      {"abc", "abc", true},
      {"\"abc\"", "abc", false},
      {"'x\"y'", "x\"y", true},
      {"\"x'y\"", "x'y", true},
      {"\"\"", "", true},
      {"''", "", false},
      {"k\xC3\xA9", "k\xC3\xA9", true},
      {"k", "k", true},
      {"a-b_9", "a-b_9", true},
      {"'a-b_9'", "a-b_9", false},
      {"end", "end", true},
  };
  // Below and past the size where the index takes over, which hashes the
  // keys it reads back from the text; measured, and vouched for as plain
  // tokens where they are (not the bare key with an accented letter).
  for (const auto& [padding, form] :
       {std::pair{0u, KeyForm::kAny}, std::pair{20u, KeyForm::kAny},
        std::pair{0u, KeyForm::kPlainToken},
        std::pair{20u, KeyForm::kPlainToken},
        std::pair{0u, KeyForm::kBareToken},
        std::pair{20u, KeyForm::kBareToken}}) {
    SCOPED_TRACE(testing::Message() << padding << " padding, form "
                                    << static_cast<int>(form));
    Document document(text);
    Table& table = *document.root().table();
    for (std::size_t i = 0; i < padding; ++i) {
      insert_value(table, document.arena(), "pad" + std::to_string(i),
                   Span{0, 0}, integer_value("1", 0));
    }
    std::vector<Span> spans;
    std::size_t from = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.written);
      const std::size_t at = text.find(c.written, from);
      ASSERT_NE(at, std::string::npos);
      from = at + c.written.size();
      const bool quoted = c.written.size() != c.decoded.size();
      const std::string_view view(text.data() + at + (quoted ? 1 : 0),
                                  c.decoded.size());
      const Span span{at, at + c.written.size()};
      const bool plain = c.decoded != "k\xC3\xA9";
      // Only a bare word is vouched for as one.
      const KeyForm vouched =
          !plain ? KeyForm::kAny
          : form == KeyForm::kBareToken && quoted ? KeyForm::kPlainToken
                                                  : form;
      EXPECT_EQ(table.find_or_add(view, span, document.arena(), vouched)
                    .added,
                c.added);
      if (c.added) spans.push_back(span);
    }
    const std::span<const Entry> entries = table.entries();
    ASSERT_EQ(entries.size(), padding + spans.size());
    std::size_t next = padding;
    for (const Case& c : cases) {
      if (!c.added) continue;
      SCOPED_TRACE(c.written);
      EXPECT_EQ(entries[next].key(document.arena()), c.decoded);
      EXPECT_EQ(table.key_span(entries[next], document.arena()),
                spans[next - padding]);
      EXPECT_EQ(table.find(std::string(c.decoded), document.arena()),
                &entries[next].value);
      ++next;
    }
    // A prefix, an extension, the text that follows a key and the other
    // quote's key are none of them.
    for (const std::string_view absent :
         {"ab", "abcd", "x", "x'y'", "k\xC3", "en", "ends", "a-b", "abc = 1",
          "k = 8", "x\"y' = 3"}) {
      EXPECT_EQ(table.find(std::string(absent), document.arena()), nullptr)
          << absent;
    }
  }
}

TEST(Table, AKeyPastTheFirstTwoGigabytesOfTheTextIsKeptAsACopy) {
  // A text of 2 GiB and a page, of which only the page is ever touched.
  constexpr std::size_t kFar = std::size_t{1} << 31;
  const std::size_t bytes = kFar + 4096;
  void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) GTEST_SKIP() << "no room for a 2 GiB mapping";
  char* const text = static_cast<char*>(mapped);
  constexpr std::string_view kFarLine = "far = 1\n";
  constexpr std::string_view kNearLine = "near = 1\n";
  kFarLine.copy(text + kFar + 8, kFarLine.size());
  kNearLine.copy(text, kNearLine.size());
  {
    Document document(std::string_view(text, bytes));
    Table& table = *document.root().table();
    const Span near{0, 4};
    const Span far{kFar + 8, kFar + 11};
    ASSERT_TRUE(
        table.find_or_add(std::string_view(text, 4), near, document.arena())
            .added);
    ASSERT_TRUE(table
                    .find_or_add(std::string_view(text + kFar + 8, 3), far,
                                 document.arena())
                    .added);
    ASSERT_FALSE(table.find_or_add("far", Span{}, document.arena()).added);
    ASSERT_FALSE(table.find_or_add("near", Span{}, document.arena()).added);
    EXPECT_EQ(table.entries()[1].key(document.arena()), "far");
    EXPECT_EQ(table.key_span(table.entries()[1], document.arena()), far);
    EXPECT_EQ(table.key_span(table.entries()[0], document.arena()), near);
  }
  munmap(mapped, bytes);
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
  const Value* stale = table.find("k4", document.arena());
  table.shrink_to_fit(document.arena());
  ASSERT_NE(table.find("k4", document.arena()), stale);
  expect_poisoned(stale);
}
#endif

}  // namespace
}  // namespace quorin
