/*
 * Checks the document tree: tables with their hash index, the arena runs that hold their entries,
 * the text store and dump(). Most cases build a tree by hand through a Document and look it up
 * again, giving each value a span start that acts as its number, so that a lookup landing on the
 * wrong entry shows as a wrong number. The Arena cases compare data() addresses instead, and their
 * results depend on the exact order in which arrays grow, shrink and give runs back. The death
 * cases are built only with QUORIN_ARENA_POISON and expect a read through a stale pointer to
 * abort.
 */
#include "config/document.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorin {
namespace {

// The span is worked out from the digits: integer("ff", 10) covers 10..12. The radix stays at its
// default, so a caller with other digits sets it afterwards. Most callers pass a loop index as
// `at` and read it back through span.start.
Value integer(std::string_view digits, std::size_t at) {
  Value value;
  value.kind = ValueKind::kInteger;
  value.set_text(digits);
  value.span = Span{at, at + digits.size()};
  return value;
}

TEST(Table, FindsEveryKeyAcrossTheIndexThreshold) {
  // Sizes on both sides of the point where the hash index takes over.
  for (std::size_t size : {1u, 8u, 9u, 10u, 300u}) {
    SCOPED_TRACE(size);
    Document document;
    std::vector<std::string> keys;
    // All keys are made before the first insert, so the vector no longer reallocates and no key
    // string moves while the table is in use.
    for (std::size_t i = 0; i < size; ++i) keys.push_back("k" + std::to_string(i));
    Table& table = *document.root().table;
    for (std::size_t i = 0; i < size; ++i) {
      table.insert(keys[i], Span{i, i + 1}, integer("1", i));
      // Everything inserted so far stays findable after each insert.
      ASSERT_NE(table.find(keys[0]), nullptr);
      ASSERT_NE(table.find(keys[i]), nullptr);
    }
    for (std::size_t i = 0; i < size; ++i) {
      // as_const makes this lookup go through a const table, while the finds in the insert loop
      // use the mutable one.
      const Value* found = std::as_const(table).find(keys[i]);
      ASSERT_NE(found, nullptr) << keys[i];
      EXPECT_EQ(found->span.start, i);
    }
    // Three near misses: the prefix shared by all the keys, the empty key, and the key that would
    // have come next. With size 9 the last is "k9", one past "k8".
    EXPECT_EQ(table.find("k"), nullptr);
    EXPECT_EQ(table.find(""), nullptr);
    EXPECT_EQ(table.find("k" + std::to_string(size)), nullptr);
    ASSERT_EQ(table.entries().size(), size);
    EXPECT_EQ(table.entries().back().key, keys.back());
  }
}

// The first 40 bytes are equal in 27 of the keys, so a hash or comparison that looks only at the
// start of a key would merge them. The bare prefix differs from the others in length alone.
TEST(Table, KeysDifferingOnlyLateAreDistinct) {
  Document document;
  Table& table = *document.root().table;
  const std::string prefix(40, 'x');
  std::vector<std::string> keys;
  for (char c = 'a'; c <= 'z'; ++c) keys.push_back(prefix + c);
  keys.push_back(prefix);
  // The explicit length keeps the bytes after the NUL. Without it both this key and the next would
  // be just "a", and the lookup before the second insert would find the first.
  keys.push_back(std::string("a\0b", 3));
  keys.push_back(std::string("a\0c", 3));
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Looking up each key before its own insert shows that none of the earlier, similar keys is
    // taken for it.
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
  // Bytes compare as unsigned: 0x7F comes before 0xC3 and 0xFF, which as signed chars would be
  // negative and sort ahead of "A". A prefix precedes its extensions, so "a" comes before "a_",
  // and "a_" before "aa" because '_' is 0x5F and 'a' is 0x61.
  const std::vector<std::string_view> want = {
      "", "A", "Z", "a", "a_", "aa", "ab", "b", "\x7F", "\xC3\xA9", "\xFF"};
  EXPECT_EQ(order, want);
  // Document order is untouched.
  EXPECT_EQ(table.entries().front().key, "b");
}

TEST(Table, FindOrAddFindsWhatIsThereAndAddsWhatIsNot) {
  // Across the point where the index takes over, and where it grows.
  for (std::size_t size : {1u, 8u, 9u, 24u, 25u, 48u, 49u, 300u}) {
    SCOPED_TRACE(size);
    Document document;
    Table& table = *document.root().table;
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < size; ++i) keys.push_back("k" + std::to_string(i));
    for (std::size_t i = 0; i < size; ++i) {
      const Table::Placement placement = table.find_or_add(keys[i], Span{i, i + 1});
      ASSERT_TRUE(placement.added);
      // A new entry starts out as an empty string value, and the caller fills it in through
      // placement.value, as the assignment below does.
      EXPECT_EQ(placement.value->kind, ValueKind::kString);
      EXPECT_TRUE(placement.value->text().empty());
      *placement.value = integer("1", i);
      // Asking again finds the same entry and adds nothing.
      const Table::Placement again = table.find_or_add(keys[i], Span{});
      ASSERT_FALSE(again.added);
      // Equal pointers, not just equal values: the second call must hand out the entry's own slot,
      // so that writing through it changes the table.
      EXPECT_EQ(again.value, table.find(keys[i]));
      EXPECT_EQ(again.value->span.start, i);
    }
    ASSERT_EQ(table.entries().size(), size);
    for (std::size_t i = 0; i < size; ++i) {
      EXPECT_EQ(table.entries()[i].key, keys[i]);
      // The repeated call passed an empty span, so a start of i also shows that finding an
      // existing key leaves its first key span alone.
      EXPECT_EQ(Span(table.entries()[i].key_span).start, i);
      ASSERT_NE(table.find(keys[i]), nullptr);
    }
  }
}

TEST(Table, ShrinkToFitKeepsEveryEntryAndStillGrows) {
  // Across the index threshold, and for a table fitted twice.
  for (std::size_t size : {1u, 3u, 8u, 9u, 34u, 300u}) {
    SCOPED_TRACE(size);
    Document document;
    Table& table = *document.root().table;
    std::vector<std::string> keys;
    // Twice as many keys as the first fill: the first half goes in before the fit, the second half
    // after it, when the table must grow out of a run with no spare room.
    for (std::size_t i = 0; i < 2 * size; ++i) {
      keys.push_back("k" + std::to_string(i));
    }
    for (std::size_t i = 0; i < size; ++i) {
      table.insert(keys[i], Span{i, i + 1}, integer("1", i));
    }
    table.shrink_to_fit();
    for (std::size_t i = size; i < 2 * size; ++i) {
      ASSERT_EQ(table.find(keys[i]), nullptr);
      table.insert(keys[i], Span{i, i + 1}, integer("1", i));
      // The second fit comes after two more inserts, with size + 2 entries: size 3 is fitted at 3
      // and again at 5. Size 1 adds only one more key, so it is fitted once.
      if (i == size + 1) table.shrink_to_fit();
    }
    ASSERT_EQ(table.entries().size(), 2 * size);
    for (std::size_t i = 0; i < 2 * size; ++i) {
      EXPECT_EQ(table.entries()[i].key, keys[i]);
      EXPECT_EQ(Span(table.entries()[i].key_span).start, i);
      const Value* found = table.find(keys[i]);
      ASSERT_NE(found, nullptr) << keys[i];
      EXPECT_EQ(found->span.start, i);
    }
  }
}

TEST(Arena, AFittedRunGoesToTheNextArrayOfItsClass) {
  Arena arena;
  ArenaArray<Entry> first(arena);
  // 34 entries no longer fit in a run of 32, so the array sits in a run of 64 with room to spare,
  // and shrink_to_fit has something to give back.
  for (int i = 0; i < 34; ++i) first.push_back(Entry{});
  const Entry* grown = first.data();
  first.shrink_to_fit();
  EXPECT_NE(first.data(), grown);
  EXPECT_EQ(first.size(), 34u);
  // The next array to reach 64 entries takes the run the first one left.
  ArenaArray<Entry> second(arena);
  // 33 is the first count that needs more than 32 slots. This must happen before `first` grows
  // again, because `first` would then need a run of 64 itself and could take back the one it left.
  for (int i = 0; i < 33; ++i) second.push_back(Entry{});
  EXPECT_EQ(second.data(), grown);
  // Outgrown in turn, a fitted run counts as one of the largest class it
  // holds: 32 entries, what the next array to reach 32 takes.
  const Entry* fitted = first.data();
  first.push_back(Entry{});
  EXPECT_EQ(first.size(), 35u);
  ArenaArray<Entry> third(arena);
  // 17 is the first count that 16 slots cannot hold, so the last push asks for a run of 32 and
  // gets the one `first` has just left.
  for (int i = 0; i < 17; ++i) third.push_back(Entry{});
  EXPECT_EQ(third.data(), fitted);
}

TEST(Arena, LargeRunsAreNotFitted) {
  Arena arena;
  ArenaArray<Value> items(arena);
  // One item more than 65536, so most of the run reached by growth is spare and a fit would have
  // plenty to save. Address and heap use must still stay the same.
  for (std::size_t i = 0; i < (std::size_t{1} << 16) + 1; ++i) {
    items.push_back(integer("1", i));
  }
  const Value* before = items.data();
  const std::size_t heap = arena.heap_bytes();
  items.shrink_to_fit();
  EXPECT_EQ(items.data(), before);
  EXPECT_EQ(arena.heap_bytes(), heap);
  EXPECT_EQ(Span(items.back().span).start, std::size_t{1} << 16);
}

TEST(Value, DateTimesKeepEveryField) {
  using Form = DateTime::Form;
  // Each field at the ends of its range.
  const DateTime cases[] = {
      {Form::kOffsetDateTime, 12, 31, 23, 59, 60, true, 9999, -1439, 999999999},
      {Form::kOffsetDateTime, 1, 1, 0, 0, 0, false, 0, 1439, 0},
      {Form::kLocalDateTime, 2, 29, 12, 30, 59, true, 2024, 0, 1},
      {Form::kLocalDate, 12, 31, 0, 0, 0, false, 1, 0, 0},
      {Form::kLocalTime, 0, 0, 23, 59, 0, false, 0, 0, 500000000},
  };
  for (const DateTime& dt : cases) {
    SCOPED_TRACE(dt.year);
    Value value;
    value.kind = ValueKind::kDateTime;
    // Kind and span are set before the date-time, so the last check shows that set_datetime leaves
    // the span as it was.
    value.span = Span{3, 25};
    value.set_datetime(dt);
    EXPECT_EQ(value.datetime(), dt);
    EXPECT_EQ(Span(value.span), (Span{3, 25}));
  }
}

TEST(KeyHash, ShortKeysThatShareBytesHashApart) {
  // Keys of up to 16 bytes are read as two overlapping words; the length
  // and the order of the words must still count. With a 64-bit hash a
  // collision among these would be a fault, not bad luck.
  const std::vector<std::string> keys = {
      "", std::string(1, '\0'), std::string(2, '\0'), "a",
      std::string("a\0", 2), "aa", "aaa", "aaaa", "aaaaa", "aaaaaaa",
      "aaaaaaaa", "aaaaaaaaa", "abcdefgh12345678", "12345678abcdefgh",
      "abcd1234", "1234abcd", "abcdefghijklmnop", "abcdefghijklmnoq",
      "bbcdefghijklmnop", "abcdefghijklmnopq", "xbc", "axc", "abx"};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Starting at i + 1 compares each pair once and never a key with itself.
    for (std::size_t j = i + 1; j < keys.size(); ++j) {
      EXPECT_NE(KeyHash{}(keys[i]), KeyHash{}(keys[j]))
          << '"' << keys[i] << "\" and \"" << keys[j] << '"';
    }
  }
  // Every key of every length up to 24 is found among its neighbours.
  Document document;
  Table& table = *document.root().table;
  std::vector<std::string> all;
  for (std::size_t length = 0; length <= 24; ++length) {
    for (char last : {'x', 'y', '\0'}) {
      std::string key(length, 'k');
      if (length > 0) key.back() = last;
      // The middle byte changes along with the last, so longer keys differ in two places: length 8
      // gives "kkkkxkkx". Shorter keys are left out, since at length 2 the middle byte is already
      // the last one.
      if (length > 2) key[length / 2] = last;
      all.push_back(key);
    }
  }
  std::size_t added = 0;
  for (const std::string& key : all) {
    // Length 0 yields the empty key three times, and the repeats must be found rather than added.
    // Of the 75 keys 73 are distinct, so counting the additions gives the size to expect below.
    added += table.find_or_add(key, Span{}).added ? 1 : 0;
  }
  for (const std::string& key : all) EXPECT_NE(table.find(key), nullptr);
  EXPECT_EQ(table.entries().size(), added);
}

TEST(Array, ItemsKeepTheirOrderAcrossGrowth) {
  Document document;
  // The flag tells an array of tables from a plain one; dump() prints the former with double
  // brackets.
  Array& array = *document.new_array(false);
  EXPECT_TRUE(array.items.empty());
  for (std::size_t i = 0; i < 5000; ++i) {
    if (i % 7 == 3) {
      // An item taken from the array itself, also when it must grow.
      array.items.push_back(array.items.back());
    } else {
      array.items.push_back(integer("1", i));
    }
  }
  ASSERT_EQ(array.items.size(), 5000u);
  for (std::size_t i = 0; i < 5000; ++i) {
    // A copied item carries the number of the one before it: item 10 reads 9. One step back is
    // enough, because the item before a copy is never a copy itself.
    const std::size_t want = i % 7 == 3 ? i - 1 : i;
    ASSERT_EQ(Span(array.items[i].span).start, want) << i;
  }
}

TEST(Arena, GivenBackRunsAreReusedOnlyForTheirUnitAndClass) {
  Arena arena;
  void* run = arena.take_run(88, 3);
  // A run is given back with the same unit and class it was taken with, since those two decide
  // which later request may have it.
  arena.give_run(run, 88, 3);
  struct Case {
    std::size_t unit;
    unsigned size_class;
    bool reused;
  };
  // The order matters, as each case really takes a run. The mismatches come first and must leave
  // the returned run alone; the exact match then takes it, and the same request afterwards must
  // get another.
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
  ArenaArray<Value> items(arena);
  for (std::size_t i = 0; i < count; ++i) items.push_back(integer("1", i));
  const std::size_t last_run = count * sizeof(Value);
  // If every outgrown run were kept, doubling would leave 1/2 + 1/4 + ... of the last run behind,
  // close to twice its size in all. The limit of one and a half times lies below that.
  EXPECT_LT(arena.heap_bytes(), last_run + last_run / 2);
  EXPECT_EQ(Span(items.back().span).start, count - 1);
}

TEST(TextStore, KeepsCopiesOfWhatItIsGiven) {
  Document document;
  TextStore& store = document.texts();
  std::string buffer = "first";
  const std::string_view first = store.keep(std::string_view(buffer));
  buffer = "second, long enough to leave any small-string buffer";
  const std::string_view second = store.keep(std::string_view(buffer));
  // Same length as before, so the bytes are overwritten in place. A view that still pointed into
  // the buffer would now read as '#'.
  buffer.assign(buffer.size(), '#');
  // The string is a temporary that is gone after this statement, so the view returned must refer
  // to storage held by the document.
  const std::string_view moved = store.keep(std::string("moved"));
  const std::string_view empty = store.keep(std::string_view());
  // Larger than any block, and many small ones after it.
  const std::string_view large = store.keep(std::string(3u << 20, 'L'));
  std::vector<std::string_view> small;
  for (int i = 0; i < 100000; ++i) small.push_back(store.keep(std::to_string(i)));

  // Compared only after all the later texts are stored, so that a store which moved or reused
  // earlier bytes as it grew would be caught.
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
  Table* root = document.root().table;
  root->insert("k", Span{0, 1}, integer("1", 2));
  Value list;
  list.kind = ValueKind::kArray;
  list.array = document.new_array(false);
  const std::string_view kept = document.texts().keep(std::string_view("kept"));
  Value text;
  text.set_text(kept);
  list.array->items.push_back(text);
  root->insert("l", Span{}, list);
  const std::string before = dump(document);

  Document moved = std::move(document);
  // Pointers into the tree and views of its texts stay good across a move: the root table and the
  // bytes of "kept" must have the same addresses, not merely equal contents.
  EXPECT_EQ(moved.root().table, root);
  EXPECT_EQ(moved.root().table->find("l")->array->items[0].text().data(),
            kept.data());
  EXPECT_EQ(dump(moved), before);
  Document assigned;
  assigned = std::move(moved);
  // Still growable through the arena it came with.
  for (int i = 0; i < 100; ++i) {
    assigned.root().table->insert(assigned.texts().keep(std::to_string(i)),
                                  Span{}, integer("1", 0));
  }
  EXPECT_EQ(assigned.root().table, root);
  // The final "}" is cut off before comparing, because the hundred new entries are printed after
  // the old ones and before that brace.
  EXPECT_EQ(dump(assigned).substr(0, before.size() - 1),
            before.substr(0, before.size() - 1));
}

#ifdef QUORIN_ARENA_POISON
TEST(ArenaDeathTest, AReferenceIntoAnOutgrownRunIsCaught) {
  Document document;
  Array& array = *document.new_array(false);
  array.items.push_back(integer("1", 5));
  const Value* stale = &array.items[0];
  // Until the array leaves its first run.
  while (array.items.data() == stale) array.items.push_back(integer("1", 6));
  // The volatile local keeps the otherwise unused read from being optimized away. The expected
  // text is what AddressSanitizer reports for a read of memory marked as poisoned.
  EXPECT_DEATH(
      {
        volatile std::uint32_t start = stale->span.start;
        static_cast<void>(start);
      },
      "use-after-poison");
}

TEST(ArenaDeathTest, AReferenceIntoTheRunATableLeftIsCaught) {
  Document document;
  Table& table = *document.root().table;
  for (std::size_t i = 0; i < 5; ++i) {
    table.insert(document.texts().keep("k" + std::to_string(i)), Span{i, i},
                 integer("1", i));
  }
  const Value* stale = table.find("k4");
  table.shrink_to_fit();
  // If the fit had left the entries in place, `stale` would still be a good pointer and the read
  // below would prove nothing, so the move is asserted first.
  ASSERT_NE(table.find("k4"), stale);
  EXPECT_DEATH(
      {
        volatile std::uint32_t start = stale->span.start;
        static_cast<void>(start);
      },
      "use-after-poison");
}
#endif

TEST(Dump, EveryKindWithSpans) {
  // A date-time is shown as written, which only the text holds.
  Document document("d.t = 07:32");
  Table& root = *document.root().table;

  Value text;
  text.set_text("x y");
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
  // Offsets 6..11 of the document's text are exactly "07:32". The value's own date-time is never
  // set, and the dump still shows the right characters because it cuts them from the text.
  dt.span = Span{6, 11};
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
  // Keys and values carry separate spans: "s" shows 0..1 for the key and 1..6 for its value.
  // Whatever was given no span, the root included, prints as 0..0.
  EXPECT_EQ(dump(document, true),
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
  Table* table = document.root().table;
  for (std::size_t i = 0; i < depth; ++i) {
    Value value;
    if (i % 2 == 0) {
      value.kind = ValueKind::kTable;
      value.table = document.new_table(TableOrigin::kInline);
      // The value holds only a pointer to the new table, so it can be inserted first and the table
      // filled on later rounds.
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
  // Each pair of levels closes with "]}}": the array, the table holding it and the table around
  // that. The last six characters are therefore two such groups, and the first 22 are one full
  // pair of levels and the start of the next.
  EXPECT_EQ(out.substr(out.size() - 6), "]}}]}}");
}

}  // namespace
}  // namespace quorin
