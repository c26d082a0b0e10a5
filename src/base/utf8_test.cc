// SPDX-License-Identifier: Apache-2.0
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace quorin {
namespace {

struct Utf8Case {
  const char* name;
  // A std::string, not a C string, so that the EmbeddedNul case can carry its zero byte with an
  // explicit length of 3.
  std::string input;
  bool valid;
  std::string lossy;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Utf8Case; without it a failure would dump the parameter's raw bytes.
void PrintTo(const Utf8Case& c, std::ostream* out) { *out << c.name; }

class Utf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Test, ChecksStrictlyAndReplacesMaximalSubparts) {
  const Utf8Case& c = GetParam();
  EXPECT_EQ(is_valid_utf8(c.input), c.valid);
  EXPECT_EQ(to_utf8_lossy(c.input), c.lossy);
}

// U+FFFD in UTF-8. One copy stands for one maximal subpart, so the copies in an expected text
// count the decoder's failed steps.
const std::string kFffd = "\xEF\xBF\xBD";

// E0 80 AF gives three replacements: 80 is below the A0 that E0 demands, so E0 fails alone, then
// 80 and AF each fail as leads. F0 9F 98 before "z" gives one: the three bytes are a sound
// beginning, and "z" is decoded afresh.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8Test,
    ::testing::Values(
        Utf8Case{"Empty", "", true, ""}, Utf8Case{"Ascii", "abc", true, "abc"},
        Utf8Case{"TwoThreeFourBytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
                 true, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        Utf8Case{"HighestScalar", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
        Utf8Case{"EmbeddedNul", std::string("a\0b", 3), true,
                 std::string("a\0b", 3)},
        Utf8Case{"OverlongTwoBytes", "\xC0\xAF", false, kFffd + kFffd},
        Utf8Case{"OverlongThreeBytes", "\xE0\x80\xAF", false,
                 kFffd + kFffd + kFffd},
        Utf8Case{"OverlongFourBytes", "\xF0\x8F\xBF\xBF", false,
                 kFffd + kFffd + kFffd + kFffd},
        Utf8Case{"Surrogate", "\xED\xA0\x80", false, kFffd + kFffd + kFffd},
        Utf8Case{"AboveMaximum", "\xF4\x90\x80\x80", false,
                 kFffd + kFffd + kFffd + kFffd},
        Utf8Case{"LeadF5", "\xF5\x80", false, kFffd + kFffd},
        Utf8Case{"LoneContinuation", "a\x80z", false, "a" + kFffd + "z"},
        Utf8Case{"TruncatedAtEnd", "a\xE2\x82", false, "a" + kFffd},
        Utf8Case{"TruncatedBeforeAscii", "\xF0\x9F\x98z", false, kFffd + "z"},
        Utf8Case{"Latin1", "caf\xE9", false, "caf" + kFffd}),
    [](const ::testing::TestParamInfo<Utf8Case>& param) {
      // The name becomes part of the test's name, so it must be unique and free of spaces and
      // hyphens.
      return std::string(param.param.name);
    });

// ASCII is passed a block at a time: a character that is not ASCII, valid or
// not, must be found at every offset of a block and around its edges.
TEST(Utf8AsciiRunTest, FindsEveryCharacterWithinLongAsciiRuns) {
  struct Insert {
    const char* name;
    std::string bytes;
    bool valid;
  };
  const Insert inserts[] = {{"two-byte", "\xC3\xA9", true},
                            {"four-byte", "\xF0\x9F\x98\x80", true},
                            {"stray continuation", "\x80", false},
                            {"truncated", "\xE2\x82", false},
                            {"latin-1", "\xE9", false}};
  for (const Insert& insert : inserts) {
    // Offsets 0 to 19 cover a whole sixteen-byte block and run into the next.
    for (std::size_t before = 0; before <= 19; ++before) {
      // The varied endings move the insert between whole blocks and the shorter tail; three bytes
      // in all, for instance, are tested singly.
      for (const std::size_t after : {0u, 1u, 7u, 8u, 9u}) {
        const std::string text =
            std::string(before, 'a') + insert.bytes + std::string(after, 'z');
        EXPECT_EQ(is_valid_utf8(text), insert.valid)
            << insert.name << " after " << before << " bytes, " << after
            << " after it";
      }
    }
  }
  // A multiple of both block widths: the scan ends exactly at the size, where nothing may be
  // decoded.
  EXPECT_TRUE(is_valid_utf8(std::string(64, 'x')));
}


}  // namespace
}  // namespace quorin
