// SPDX-License-Identifier: Apache-2.0
#include "toml/tree/document.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "toml/tree/document_testing.h"

namespace quorin {
namespace {

// Builds document trees by hand and checks that they hold up under growth, moves, out-of-range
// text addresses and dumping. A Value is made on the stack, given a kind and a payload, then
// copied into a table with insert_value or into an array with push_back. Tables and arrays come
// from the document, and a Value only points at them, so a container filled after its Value was
// copied still shows the new contents in the tree. Where a whole tree is compared, it is compared
// as the text dump() gives.
TEST(Array, ItemsKeepTheirOrderAcrossGrowth) {
  Document document;
  Array& array = *document.new_array(false);
  EXPECT_TRUE(array.items.empty());
  for (std::size_t i = 0; i < 5000; ++i) {
    if (i % 7 == 3) {
      // An item taken from the array itself, also when it must grow.
      array.items.push_back(array.items.back(), document.arena());
    } else {
      array.items.push_back(integer_value("1", i), document.arena());
    }
  }
  ASSERT_EQ(array.items.size(), 5000u);
  for (std::size_t i = 0; i < 5000; ++i) {
    // A slot with i % 7 == 3 repeats the item before it, so slot 10 holds start 9. The item before
    // has remainder 2, so it is not a repeat itself.
    const std::size_t want = i % 7 == 3 ? i - 1 : i;
    ASSERT_EQ(Span(array.items[i].span).start, want) << i;
  }
}

TEST(TextStore, KeepsCopiesOfWhatItIsGiven) {
  Document document;
  TextStore& store = document.texts();
  std::string buffer = "first";
  const std::string_view first = store.keep(std::string_view(buffer));
  buffer = "second, long enough to leave any small-string buffer";
  const std::string_view second = store.keep(std::string_view(buffer));
  // The size is unchanged, so the string is rewritten in place: a stored view of the buffer would
  // now read as '#' instead of the text it was given.
  buffer.assign(buffer.size(), '#');
  const std::string_view moved = store.keep(std::string("moved"));
  const std::string_view empty = store.keep(std::string_view());
  // Larger than any block, and many small ones after it.
  const std::string_view large = store.keep(std::string(3u << 20, 'L'));
  // The views are all held until the end, so a store that moved its bytes while growing would
  // spoil the earlier ones.
  std::vector<std::string_view> small;
  for (int i = 0; i < 100000; ++i) small.push_back(store.keep(std::to_string(i)));

  EXPECT_EQ(first, "first");
  EXPECT_EQ(second, "second, long enough to leave any small-string buffer");
  EXPECT_EQ(moved, "moved");
  EXPECT_TRUE(empty.empty());
  ASSERT_EQ(large.size(), 3u << 20);
  EXPECT_EQ(large.find_first_not_of('L'), std::string_view::npos);
  for (std::size_t i = 0; i < small.size(); ++i) {
    ASSERT_EQ(small[i], std::to_string(i));
  }
}

TEST(Document, AMoveLeavesTheTreeWhereItWas) {
  Document document;
  Table* root = document.root().table();
  insert_value(*root, document.arena(), "k", Span{0, 1}, integer_value("1", 2));
  Value list;
  list.kind = ValueKind::kArray;
  list.set_array(document.new_array(false));
  const std::string_view kept = document.texts().keep(std::string_view("kept"));
  Value text;
  text.set_text(kept);
  list.array()->items.push_back(text, document.arena());
  insert_value(*root, document.arena(), "l", Span{}, list);
  const std::string before = dump(document, "");

  Document moved = std::move(document);
  EXPECT_EQ(moved.root().table(), root);
  // Compares addresses, not characters: the kept text must still be the same bytes, not an equal
  // copy made by the move.
  EXPECT_EQ(moved.root().table()->find("l", moved.arena())->array()->items[0].text().data(),
            kept.data());
  EXPECT_EQ(dump(moved, ""), before);
  Document assigned;
  assigned = std::move(moved);
  // Still growable through the arena it came with.
  for (int i = 0; i < 100; ++i) {
    // The key string is a temporary, so the key goes through the document's own text store and
    // outlives this statement.
    insert_value(*assigned.root().table(), assigned.arena(),
                 assigned.texts().keep(std::to_string(i)), Span{},
                 integer_value("1", 0));
  }
  EXPECT_EQ(assigned.root().table(), root);
  // Both dumps end in the root's closing brace, which is cut off here. What is left of the old
  // dump, "{k=int(1) l=[str(kept)]", must be a prefix of the new one, since added entries follow
  // the existing ones.
  EXPECT_EQ(dump(assigned, "").substr(0, before.size() - 1),
            before.substr(0, before.size() - 1));
}

TEST(Document, RefusesATextPastTheAddressesItPacks) {
  // A value keeps an address in 48 bits: a text that reaches past them is
  // refused as memory the tree cannot get, before a byte of it is read.
  constexpr std::uintptr_t kLimit = std::uintptr_t{1} << 48;
  struct Case {
    std::uintptr_t address;
    std::size_t size;
    bool fits;
  };
  // Address plus size must stay below the limit: 4 bytes at kLimit - 5 end at kLimit - 1 and fit.
  // An empty text at kLimit is refused although it holds no byte.
  const Case cases[] = {
      {0x1000, 4, true},
      {kLimit - 5, 4, true},
      {kLimit - 4, 4, false},  // the address past it is the limit
      {kLimit, 0, false},
      {kLimit + 0x1000, 4, false},
      {std::uintptr_t{1} << 63, 4, false},
      {~std::uintptr_t{0} - 3, 3, false},  // would wrap round past zero
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address << "+" << c.size);
    // NOLINTNEXTLINE(performance-no-int-to-ptr): never dereferenced
    const auto* data = reinterpret_cast<const char*>(c.address);
    EXPECT_EQ(packed_text::fits(c.address, c.size), c.fits);
    // The last case, at ~0 - 3, is not below ~0 - 4, so it is checked through fits() alone. Cases
    // that fit build no Document either, as their addresses are made up and have no text behind
    // them.
    if (!c.fits && c.address < ~std::uintptr_t{0} - 4) {
      EXPECT_THROW(Document{std::string_view(data, c.size)}, std::bad_alloc);
    }
  }
}

TEST(Dump, EveryKindWithSpans) {
  // A date-time is shown as written, which only the text holds.
  const std::string_view source = "d.t = 07:32";
  Document document(source);
  Table& root = *document.root().table();

  Value text;
  text.span = Span{1, 6};  // first: the text's length is kept against it
  text.set_text("x y");
  insert_value(root, document.arena(), "s", Span{0, 1}, text);

  Value hex = integer_value("ff", 10);
  hex.set_radix(16);
  insert_value(root, document.arena(), "h", Span{8, 9}, hex);

  Value flag;
  flag.kind = ValueKind::kBoolean;
  flag.boolean = true;
  Array* array = document.new_array(false);
  array->items.push_back(flag, document.arena());
  Value list;
  list.kind = ValueKind::kArray;
  list.set_array(array);
  insert_value(root, document.arena(), "l", Span{}, list);

  Table* inner = document.new_table(TableOrigin::kDottedKey);
  Value dt;
  dt.kind = ValueKind::kDateTime;
  dt.span = Span{6, 11};
  insert_value(*inner, document.arena(), "t", Span{}, dt);
  Value sub;
  sub.kind = ValueKind::kTable;
  sub.set_table(inner);
  sub.span = Span{20, 21};
  insert_value(root, document.arena(), "d", Span{20, 21}, sub);

  Array* tables = document.new_array(true);
  Value member;
  member.kind = ValueKind::kTable;
  member.set_table(document.new_table(TableOrigin::kHeader));
  tables->items.push_back(member, document.arena());
  Value of_tables;
  of_tables.kind = ValueKind::kArray;
  of_tables.set_array(tables);
  insert_value(root, document.arena(), "a", Span{}, of_tables);

  EXPECT_EQ(dump(document, source),
            "{s=str(x y) h=int16(ff) l=[bool(true)] d=dotted{t=datetime(07:32)} "
            "a=[[table{}]]}");
  // A container's span follows its closing bracket, so the final "@0..0" belongs to the root.
  // Spans left unset print as 0..0.
  EXPECT_EQ(dump(document, source, true),
            "{s@0..1=str(x y)@1..6 h@8..9=int16(ff)@10..12 "
            "l@0..0=[bool(true)@0..0]@0..0 "
            "d@20..21=dotted{t@0..0=datetime(07:32)@6..11}@20..21 "
            "a@0..0=[[table{}@0..0]]@0..0}@0..0");
}

TEST(Dump, DeepTreeNeedsNoRecursion) {
  // Far deeper than the reader allows, so a recursive dump would show
  // itself under the sanitizers.
  const std::size_t depth = 200000;
  Document document;
  Table* table = document.root().table();
  for (std::size_t i = 0; i < depth; ++i) {
    Value value;
    // Even steps nest a table directly under "t"; odd steps put an array under "a" and go on in
    // its single table, so both kinds of level are stacked.
    if (i % 2 == 0) {
      value.kind = ValueKind::kTable;
      value.set_table(document.new_table(TableOrigin::kInline));
      insert_value(*table, document.arena(), "t", Span{}, value);
      table = value.table();
    } else {
      value.kind = ValueKind::kArray;
      value.set_array(document.new_array(false));
      Value member;
      member.kind = ValueKind::kTable;
      member.set_table(document.new_table(TableOrigin::kInline));
      value.array()->items.push_back(member, document.arena());
      insert_value(*table, document.arena(), "a", Span{}, value);
      table = member.table();
    }
  }
  const std::string out = dump(document, "");
  EXPECT_EQ(out.substr(0, 22), "{t=inline{a=[inline{t=");
  // Read from the end: the root, the table of step 0, then the array of step 1 with the table
  // inside it, the table of step 2 and the array of step 3.
  EXPECT_EQ(out.substr(out.size() - 6), "]}}]}}");
}

}  // namespace
}  // namespace quorin
