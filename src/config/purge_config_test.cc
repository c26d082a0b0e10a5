// SPDX-License-Identifier: Apache-2.0
#include "config/purge_config.h"

#include <gtest/gtest.h>

#include "toml/faults/text_testing.h"

namespace quorin {
namespace {

// One configuration text and the outcome expected of it: a succeeding case leaves `message` empty
// and gives `path`, a failing one gives `message` and `span`.
struct Case {
  std::string name;
  std::string text;
  std::string message;  // empty: the read succeeds with `path`
  // Half-open byte offsets into `text`: in `lancedb_path = 5` the key takes 12 bytes and the
  // spaced equals sign 3, so the integer is {15, 16}. Not compared when the read succeeds.
  Span span;
  std::string path;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of `Case`; a
// failure then shows the case name.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class PurgeConfigTest : public testing::TestWithParam<Case> {};

// The failing cases are refused by the record mapping, so the input checked at the end is the text
// parse_purge_config attaches once map_root has returned its fault.
TEST_P(PurgeConfigTest, MapsTheRecord) {
  const Case& c = GetParam();
  auto config = parse_purge_config(testing_support::share(c.text));
  if (c.message.empty()) {
    // Fatal, because the next line dereferences the config. The streamed error is read only when
    // the assertion fails, which is when there is one.
    ASSERT_TRUE(config.has_value()) << config.error().message();
    EXPECT_EQ(config->lancedb_path, c.path);
    return;
  }
  ASSERT_FALSE(config.has_value());
  EXPECT_EQ(config.error().message(), c.message);
  EXPECT_EQ(config.error().span(), c.span);
  // Must stop the test on null, since the next line dereferences the pointer.
  ASSERT_NE(config.error().input(), nullptr);
  EXPECT_EQ(*config.error().input(), c.text);
}

// Above 2^128 - 1, the largest unsigned 128-bit value, so no integer class holds it. Cases using
// it derive the end of their span from its size.
const std::string kBig = "99999999999999999999999999999999999999999";

// Spans are counted by hand, so editing a text shifts them: in `earlier_key_wins` the first line
// takes 17 bytes and `a = ` 4, which puts the float at {21, 26}. It is reported because `a` sorts
// before `lancedb_path`; under `z` the path's own fault wins. The overflow cases sit at the edge:
// 0x1 followed by 32 zeros is 2^128, one past the largest value. Case names become test names, so
// they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Record, PurgeConfigTest,
    testing::Values(
        Case{"string", "lancedb_path = '/srv/données'\n", "", {}, "/srv/données"},
        Case{"quoted_key", "\"lancedb_path\" = \"/a\\u0062c\"\n", "", {}, "/abc"},
        Case{"key_in_a_table_does_not_count", "[db]\nlancedb_path = \"/x\"\n",
             "missing field `lancedb_path`", {0, 0}, ""},
        Case{"integer", "lancedb_path = 5\n",
             "invalid type: integer `5`, expected a string", {15, 16}, ""},
        Case{"header_table", "[lancedb_path]\n",
             "invalid type: map, expected a string", {0, 14}, ""},
        Case{"refused_array_is_not_walked", "lancedb_path = [1e400]\n",
             "invalid type: sequence, expected a string", {15, 22}, ""},
        // Key order, not document order, decides which fault is shown.
        Case{"earlier_key_wins", "lancedb_path = 5\na = 1e400\n",
             "floating-point number overflowed", {21, 26}, ""},
        Case{"later_key_loses", "z = 1e400\nlancedb_path = 5\n",
             "invalid type: integer `5`, expected a string", {25, 26}, ""},
        Case{"number_fault_beats_missing_key", "z = 1e400\n",
             "floating-point number overflowed", {4, 9}, ""},
        Case{"key_order_inside_a_table",
             "lancedb_path = '/x'\n[t]\nz = 1e400\na = " + kBig + "\n",
             "integer number overflowed", {38, 38 + kBig.size()}, ""},
        Case{"innermost_literal_in_an_array",
             "lancedb_path = '/x'\nlimits = [1, " + kBig + "]\n",
             "integer number overflowed", {33, 33 + kBig.size()}, ""},
        Case{"innermost_literal_in_inline_table",
             "lancedb_path = '/x'\n[server]\ntuning = { factor = 1e400 }\n",
             "floating-point number overflowed", {49, 54}, ""},
        // Key order holds at every depth: `a` sorts before `b`, although
        // b's float comes first in the text.
        Case{"key_order_in_a_nested_inline_table",
             "lancedb_path = '/x'\nt = { b = [1, 1e400], a = { z = 1e999 } }\n",
             "floating-point number overflowed", {52, 57}, ""},
        Case{"path_integer_of_no_class",
             "lancedb_path = 340282366920938463463374607431768211456\n",
             "integer number overflowed", {15, 54}, ""},
        Case{"path_float_that_overflows", "lancedb_path = 1e400\n",
             "floating-point number overflowed", {15, 20}, ""},
        Case{"path_radix_integer_described_in_decimal", "lancedb_path = 0xff\n",
             "invalid type: integer `255`, expected a string", {15, 19}, ""},
        // Numbers with underscores or a radix are read without the full
        // reading, and must still overflow where their value does.
        Case{"radix_integer_of_no_class",
             "big = 0x1_0000_0000_0000_0000_0000_0000_0000_0000\n"
             "lancedb_path = '/x'\n",
             "integer number overflowed", {6, 49}, ""},
        Case{"underscored_integer_of_no_class",
             "lancedb_path = '/x'\n"
             "n = 340_282_366_920_938_463_463_374_607_431_768_211_456\n",
             "integer number overflowed", {24, 75}, ""},
        Case{"underscored_float_that_overflows",
             "lancedb_path = '/x'\nf = 1_000.5e3_08\n", "floating-point number overflowed",
             {24, 36}, ""},
        Case{"underscored_integers_that_fit",
             "lancedb_path = '/x'\nu = 18_446_744_073_709_551_615\n"
             "m = 0x7FFF_FFFF_FFFF_FFFF\n", "", {}, "/x"}),
    [](const testing::TestParamInfo<Case>& param) { return param.param.name; });

}  // namespace
}  // namespace quorin
