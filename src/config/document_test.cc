#include "config/document.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorin {
namespace {

Value integer(std::string_view digits, std::size_t at) {
  Value value;
  value.kind = ValueKind::kInteger;
  value.text = digits;
  value.span = Span{at, at + digits.size()};
  return value;
}

TEST(Table, FindsEveryKeyAcrossTheIndexThreshold) {
  // Sizes on both sides of the point where the hash index takes over.
  for (std::size_t size : {1u, 8u, 9u, 10u, 300u}) {
    SCOPED_TRACE(size);
    Document document;
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < size; ++i) keys.push_back("k" + std::to_string(i));
    Table& table = *document.root().table;
    for (std::size_t i = 0; i < size; ++i) {
      table.insert(keys[i], Span{i, i + 1}, integer("1", i));
      // Everything inserted so far stays findable after each insert.
      ASSERT_NE(table.find(keys[0]), nullptr);
      ASSERT_NE(table.find(keys[i]), nullptr);
    }
    for (std::size_t i = 0; i < size; ++i) {
      const Value* found = std::as_const(table).find(keys[i]);
      ASSERT_NE(found, nullptr) << keys[i];
      EXPECT_EQ(found->span.start, i);
    }
    EXPECT_EQ(table.find("k"), nullptr);
    EXPECT_EQ(table.find(""), nullptr);
    EXPECT_EQ(table.find("k" + std::to_string(size)), nullptr);
    ASSERT_EQ(table.entries().size(), size);
    EXPECT_EQ(table.entries().back().key, keys.back());
  }
}

TEST(Table, KeysDifferingOnlyLateAreDistinct) {
  Document document;
  Table& table = *document.root().table;
  const std::string prefix(40, 'x');
  std::vector<std::string> keys;
  for (char c = 'a'; c <= 'z'; ++c) keys.push_back(prefix + c);
  keys.push_back(prefix);
  keys.push_back(std::string("a\0b", 3));
  keys.push_back(std::string("a\0c", 3));
  for (std::size_t i = 0; i < keys.size(); ++i) {
    ASSERT_EQ(table.find(keys[i]), nullptr);
    table.insert(keys[i], Span{i, i}, integer("1", i));
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    ASSERT_NE(table.find(keys[i]), nullptr);
    EXPECT_EQ(table.find(keys[i])->span.start, i);
  }
}

TEST(Table, SortedEntriesCompareUnsignedBytesPrefixFirst) {
  Document document;
  Table& table = *document.root().table;
  const std::vector<std::string> inserted = {
      "b", "\xC3\xA9", "ab", "", "a", "\x7F", "A", "a_", "aa", "\xFF", "Z"};
  for (std::size_t i = 0; i < inserted.size(); ++i) {
    table.insert(inserted[i], Span{i, i}, integer("1", i));
  }
  std::vector<std::string_view> order;
  for (const Entry* entry : table.sorted_entries()) order.push_back(entry->key);
  const std::vector<std::string_view> want = {
      "", "A", "Z", "a", "a_", "aa", "ab", "b", "\x7F", "\xC3\xA9", "\xFF"};
  EXPECT_EQ(order, want);
  // Document order is untouched.
  EXPECT_EQ(table.entries().front().key, "b");
}

TEST(Dump, EveryKindWithSpans) {
  Document document;
  Table& root = *document.root().table;

  Value text;
  text.text = "x y";
  text.span = Span{1, 6};
  root.insert("s", Span{0, 1}, text);

  Value hex = integer("ff", 10);
  hex.radix = 16;
  root.insert("h", Span{8, 9}, hex);

  Value flag;
  flag.kind = ValueKind::kBoolean;
  flag.boolean = true;
  Array* array = document.new_array(false);
  array->items.push_back(flag);
  Value list;
  list.kind = ValueKind::kArray;
  list.array = array;
  root.insert("l", Span{}, list);

  Table* inner = document.new_table(TableOrigin::kDottedKey);
  Value dt;
  dt.kind = ValueKind::kDateTime;
  dt.text = "07:32";
  inner->insert("t", Span{}, dt);
  Value sub;
  sub.kind = ValueKind::kTable;
  sub.table = inner;
  sub.span = Span{20, 21};
  root.insert("d", Span{20, 21}, sub);

  Array* tables = document.new_array(true);
  Value member;
  member.kind = ValueKind::kTable;
  member.table = document.new_table(TableOrigin::kHeader);
  tables->items.push_back(member);
  Value of_tables;
  of_tables.kind = ValueKind::kArray;
  of_tables.array = tables;
  root.insert("a", Span{}, of_tables);

  EXPECT_EQ(dump(document),
            "{s=str(x y) h=int16(ff) l=[bool(true)] d=dotted{t=datetime(07:32)} "
            "a=[[table{}]]}");
  EXPECT_EQ(dump(document, true),
            "{s@0..1=str(x y)@1..6 h@8..9=int16(ff)@10..12 "
            "l@0..0=[bool(true)@0..0]@0..0 "
            "d@20..21=dotted{t@0..0=datetime(07:32)@0..0}@20..21 "
            "a@0..0=[[table{}@0..0]]@0..0}@0..0");
}

TEST(Dump, DeepTreeNeedsNoRecursion) {
  // Far deeper than the reader allows, so a recursive dump would show
  // itself under the sanitizers.
  const std::size_t depth = 200000;
  Document document;
  Table* table = document.root().table;
  for (std::size_t i = 0; i < depth; ++i) {
    Value value;
    if (i % 2 == 0) {
      value.kind = ValueKind::kTable;
      value.table = document.new_table(TableOrigin::kInline);
      table->insert("t", Span{}, value);
      table = value.table;
    } else {
      value.kind = ValueKind::kArray;
      value.array = document.new_array(false);
      Value member;
      member.kind = ValueKind::kTable;
      member.table = document.new_table(TableOrigin::kInline);
      value.array->items.push_back(member);
      table->insert("a", Span{}, value);
      table = member.table;
    }
  }
  const std::string out = dump(document);
  EXPECT_EQ(out.substr(0, 22), "{t=inline{a=[inline{t=");
  EXPECT_EQ(out.substr(out.size() - 6), "]}}]}}");
}

}  // namespace
}  // namespace quorin
