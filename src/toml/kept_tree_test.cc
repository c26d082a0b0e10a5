// SPDX-License-Identifier: Apache-2.0
// The tree the tool reads (Keep::kTables) against the whole tree: the same
// fault for every text, and, for a text without one, the same tables, keys
// and values wherever the smaller tree keeps them. Its closed inline
// tables go back to the document and are made again for the next ones, so
// what one held must never be seen by another.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/source_dirs.h"
#include "toml/faults/text_testing.h"
#include "toml/reader.h"

namespace quorin {
namespace {

std::string describe_fault(const ConfigParseError& fault) {
  std::string out = "fault: " + fault.message() + " @";
  if (!fault.span()) return out + "none";
  return out + std::to_string(fault.span()->start) + ".." +
         std::to_string(fault.span()->end);
}

// Tables and arrays of tables in full; a static array and an inline table
// by their kind and span alone, which is all the smaller tree keeps of
// them (`whole` shows the root and the tables of an array of tables,
// which are tables of headers, in full); a scalar with its text. The
// tests' trees are shallow.
// NOLINTNEXTLINE(misc-no-recursion)
void outline_value(const Value& value, const Arena& arena, bool whole,
                   std::string& out) {
  out += std::to_string(static_cast<int>(value.kind)) + "@" +
         std::to_string(value.span.start) + ".." +
         std::to_string(value.span.end);
  switch (value.kind) {
    case ValueKind::kTable:
      out += "/" + std::to_string(static_cast<int>(value.table()->origin()));
      if (!whole && value.table()->origin() == TableOrigin::kInline) return;
      out += "{";
      for (const Entry& entry : value.table()->entries()) {
        out += std::string(entry.key(arena)) + "=";
        outline_value(entry.value, arena, /*whole=*/false, out);
        out += " ";
      }
      out += "}";
      return;
    case ValueKind::kArray:
      if (!value.array()->of_tables()) return;
      out += "[";
      for (const Value& item : value.array()->items) {
        outline_value(item, arena, /*whole=*/true, out);
        out += " ";
      }
      out += "]";
      return;
    default:
      out += "'" + std::string(value.text()) + "'";
      out += value.overflows ? "!" : "";
      return;
  }
}

std::string outline(const std::string& text, Keep keep) {
  // The tree views the text it was read from.
  const std::shared_ptr<const std::string> held = testing_support::share(text);
  const auto read = read_toml(held, keep);
  if (!read) return describe_fault(read.error());
  std::string out;
  outline_value(read->root(), read->arena(), /*whole=*/true, out);
  return out;
}

void expect_same_read(const std::string& text) {
  EXPECT_EQ(outline(text, Keep::kTables), outline(text, Keep::kEverything));
}

struct Case {
  const char* name;
  std::string text;
  // What the read gives, in both trees: empty for no fault.
  std::string fault;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class KeptTree : public testing::TestWithParam<Case> {};

TEST_P(KeptTree, ReadsAsTheWholeTreeDoes) {
  const Case& c = GetParam();
  expect_same_read(c.text);
  const auto read = read_toml(testing_support::share(c.text), Keep::kTables);
  if (c.fault.empty()) {
    EXPECT_TRUE(read.has_value()) << describe_fault(read.error());
  } else {
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(describe_fault(read.error()), c.fault);
  }
}

std::string many_keys(char lead, int count) {
  std::string keys;
  for (int i = 0; i < count; ++i) {
    keys += std::string(i == 0 ? "" : ", ") + lead + std::to_string(i) + " = " +
            std::to_string(i);
  }
  return keys;
}

INSTANTIATE_TEST_SUITE_P(
    Reuse, KeptTree,
    testing::Values(
        // A table made again for the next inline table holds nothing of
        // the last one's keys.
        Case{"same_keys_in_two_inline_tables", "a = {x = 1}\nb = {x = 2}\n", ""},
        Case{"dotted_tables_of_two_inline_tables",
             "a = {x.y = 1, x.z = 2}\nb = {x.y = 3, x.w = {x.y = 4}}\n", ""},
        Case{"inline_tables_in_an_array",
             "a = [{x = 1}, {x = 1, y = [{x = 1}]}, {x = {x = 1}}]\n", ""},
        Case{"nested_inline_tables_closed_in_turn",
             "a = {b = {c = {d = 1}}, e = {c = {d = 2}}}\nf = {b = 1, e = 2}\n",
             ""},
        // One that had an index is not made again, and the next one does
        // not see its keys either.
        Case{"an_indexed_inline_table_then_a_small_one",
             "a = {" + many_keys('k', 20) + "}\nb = {" + many_keys('k', 20) +
                 "}\nc = {k1 = 1}\n",
             ""},
        // What a closed inline table was still refuses what it refused.
        Case{"duplicate_inside_an_inline_table_after_others",
             "a = {x = 1}\nb = {y = 1, y = 2}\n",
             "fault: duplicate key @24..25"},
        Case{"dotted_key_into_a_closed_inline_table",
             "a = {x = 1}\na.y = 2\n", "fault: cannot extend value of type inline table with a dotted key @12..13"},
        Case{"header_into_a_closed_inline_table", "a = {x = {}}\n[a.x]\n",
             "fault: cannot extend value of type inline table with a dotted key @14..15"},
        Case{"header_naming_a_closed_inline_table", "a = {}\n[a]\n",
             "fault: duplicate key @8..9"},
        Case{"inline_dotted_key_into_a_nested_inline_table",
             "a = {b = {}, b.c = 1}\n", "fault: duplicate key @13..14"},
        // A static array stays one that nothing extends, and arrays of
        // tables keep their tables.
        Case{"array_table_header_over_a_static_array", "a = [{}]\n[[a]]\n",
             "fault: duplicate key @11..12"},
        Case{"header_under_a_static_array", "a = [1]\n[a.b]\n",
             "fault: cannot extend value of type array with a dotted key @9..10"},
        Case{"arrays_of_tables_and_their_sub_tables",
             "[[a]]\nx = [1, 2]\n[a.t]\ny = {z = 1}\n[[a]]\nx = 3\n[a.t]\n", ""},
        Case{"numbers_that_do_not_convert_in_dropped_values",
             "a = [1, 1e400]\nb = {c = 99999999999999999999999}\n", ""}),
    [](const testing::TestParamInfo<Case>& param) { return param.param.name; });

// Texts drawn from pieces heavy in inline tables and arrays, so that
// closed tables are made again at every depth and in every order.
TEST(KeptTreeTexts, RandomPiecesReadAlike) {
  const std::vector<std::string_view> pieces = {
      "a", "b", "a.b", "\"a\"", " = ", "=", "{", "}", "[", "]", ", ", ",",
      "1", "1e400", "'s'", "\n", "\n[t]\n", "\n[[t]]\n", "\n[t.a]\n",
      "x = {", "y = [", "{a = 1}", "{a.b = {}}", "[{}]", "}\n", "]\n",
  };
  std::uint32_t state = 27;
  const auto draw = [&state](std::size_t bound) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % bound;
  };
  for (int round = 0; round < 6000; ++round) {
    std::string text;
    for (std::size_t i = 0, n = draw(24); i < n; ++i) {
      text += pieces[draw(pieces.size())];
    }
    SCOPED_TRACE(testing::PrintToString(text));
    expect_same_read(text);
    if (testing::Test::HasFailure()) return;
  }
}

// Every golden input and every file of the toml-test corpus, when it is
// present.
TEST(KeptTreeTexts, GoldenAndCorpusFilesReadAlike) {
  const auto check = [](const std::string& name, const std::string& text) {
    SCOPED_TRACE(name);
    expect_same_read(text);
  };
  EXPECT_GT(testing_support::for_each_golden_input(check), 0);
  if (!testing_support::for_each_corpus_file(check)) {
    GTEST_SKIP() << "no toml-test corpus";
  }
}

}  // namespace
}  // namespace quorin
