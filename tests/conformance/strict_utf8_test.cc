/*
 * Runs is_strict_utf8 over one table of short byte strings and compares each verdict with the
 * expected one. The rows come mostly in pairs on either side of a limit, such as E0 9F BF
 * (overlong) and E0 A0 80 (the shortest three-byte form), so a bound that is off by one fails a
 * named row.
 */
#include "strict_utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quorin {
namespace {

using namespace std::string_view_literals;

// Views made with the sv suffix keep the literal's full length, so "a\0b" is checked as three
// bytes and not cut at the NUL.
struct Case {
  std::string_view name;
  std::string_view bytes;
  bool want;
};

// The edges of every range: the last overlong and first shortest form, the
// surrogates' limits, U+10FFFF and U+110000, and truncated sequences.
constexpr Case kCases[] = {
    {"empty", ""sv, true},
    {"ascii_and_nul", "a\0b"sv, true},
    {"two_bytes_lowest", "\xC2\x80"sv, true},
    {"two_bytes_overlong", "\xC1\xBF"sv, false},
    {"three_bytes_lowest", "\xE0\xA0\x80"sv, true},
    {"three_bytes_overlong", "\xE0\x9F\xBF"sv, false},
    {"before_surrogates", "\xED\x9F\xBF"sv, true},
    {"first_surrogate", "\xED\xA0\x80"sv, false},
    {"last_surrogate", "\xED\xBF\xBF"sv, false},
    {"after_surrogates", "\xEE\x80\x80"sv, true},
    {"four_bytes_lowest", "\xF0\x90\x80\x80"sv, true},
    {"four_bytes_overlong", "\xF0\x8F\xBF\xBF"sv, false},
    {"highest_code_point", "\xF4\x8F\xBF\xBF"sv, true},
    {"above_highest", "\xF4\x90\x80\x80"sv, false},
    {"lead_f5", "\xF5\x80\x80\x80"sv, false},
    {"lone_continuation", "a\x80"sv, false},
    {"truncated_at_end", "a\xE2\x82"sv, false},
    {"truncated_before_ascii", "\xE2\x82z"sv, false},
    {"bad_last_continuation", "\xF0\x9F\x98\x28"sv, false},
    {"byte_order_mark", "\xEF\xBB\xBFx"sv, true},
    {"byte_ff", "\xFF"sv, false},
};

TEST(StrictUtf8, Table) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.name));
    // A failed expectation does not end the loop, so one run reports each wrong row.
    EXPECT_EQ(is_strict_utf8(c.bytes), c.want);
  }
}

}  // namespace
}  // namespace quorin
