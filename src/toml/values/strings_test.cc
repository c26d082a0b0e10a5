// SPDX-License-Identifier: Apache-2.0
#include "toml/values/strings.h"

#include <gtest/gtest.h>

#include "support/decoder_case.h"
#include "toml/faults/fault_testing.h"
#include "toml/values/keys.h"

#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quorin {
namespace {

using testing_support::expect_first_fault;
using testing_support::Fault;

// Tokens sit at this offset in an imagined whole text, so every expected
// position below proves the shift from token to text offsets.
constexpr std::size_t kBase = 1000;

using Case = testing_support::DecoderCase;

// The collector keeps the first fault offered, which is what a user sees.
using F = FaultKind;
using Q = Quoting;

const Case kCases[] = {
    // Basic strings.
    {"basic_plain", Q::kBasic, R"("/srv/db")", "/srv/db", {}},
    {"basic_empty", Q::kBasic, R"("")", "", {}},
    {"basic_non_ascii", Q::kBasic, "\"/srv/donn\xC3\xA9" "es\"",
     "/srv/donn\xC3\xA9" "es", {}},
    {"basic_simple_escapes", Q::kBasic, R"("\b\t\n\f\r\e\"\\")",
     "\b\t\n\f\r\x1B\"\\", {}},
    {"basic_hex_escape", Q::kBasic, R"("\x41")", "A", {}},
    {"basic_hex_escape_is_a_code", Q::kBasic, R"("\xE9")", "\xC3\xA9", {}},
    {"basic_unicode_escapes", Q::kBasic, R"("/a\u0062c\U0001F600")",
     "/abc\xF0\x9F\x98\x80", {}},
    {"basic_nul_escape", Q::kBasic, R"("a\u0000b")", std::string("a\0b", 3),
     {}},
    {"basic_too_few_u_digits", Q::kBasic, R"("\u00")", "\xEF\xBF\xBD",
     Fault{F::kTooFewUnicodeDigits, 5, 5}},
    {"basic_too_few_before_non_digit", Q::kBasic, R"("\u00G1")",
     "\xEF\xBF\xBD" "G1", Fault{F::kTooFewUnicodeDigits, 5, 5}},
    {"basic_too_few_x_digits", Q::kBasic, R"("\x4")", "\xEF\xBF\xBD",
     Fault{F::kTooFewUnicodeDigits, 4, 4}},
    {"basic_surrogate", Q::kBasic, R"("a\uD800")", "a\xEF\xBF\xBD",
     Fault{F::kInvalidUnicodeValue, 4, 4}},
    {"basic_beyond_unicode", Q::kBasic, R"("\U00110000")", "\xEF\xBF\xBD",
     Fault{F::kInvalidUnicodeValue, 3, 3}},
    // The backslash stays and the "d" is ordinary content.
    {"basic_unknown_escape", Q::kBasic, R"("C:\data")", R"(C:\data)",
     Fault{F::kMissingEscapedValue, 4, 4}},
    {"basic_space_escape", Q::kBasic, "\"a\\ b\"", "a\\ b",
     Fault{F::kMissingEscapedValue, 3, 3}},
    {"basic_unclosed", Q::kBasic, R"("/srv/db)", "/srv/db",
     Fault{F::kBasicStringUnclosed, 8, 8}},
    {"basic_unclosed_before_crlf", Q::kBasic, "\"/srv\r", "/srv\r",
     Fault{F::kBasicStringUnclosed, 6, 6}},
    {"basic_unclosed_escaped_quote", Q::kBasic, R"("a\")", "a\"",
     Fault{F::kBasicStringUnclosed, 4, 4}},
    {"basic_unclosed_trailing_backslash", Q::kBasic, R"("a\)", "a\\",
     Fault{F::kBasicStringUnclosed, 3, 3}},
    {"basic_quote_alone", Q::kBasic, "\"", "",
     Fault{F::kBasicStringUnclosed, 1, 1}},
    {"basic_control_run", Q::kBasic, "\"a\x01\x7F" "b\"", "a\x01\x7F" "b",
     Fault{F::kBasicStringBadBytes, 2, 4}},
    // In a one-line string a carriage return is one more refused byte.
    {"basic_run_takes_carriage_return", Q::kBasic, "\"a\x01\rb\"",
     "a\x01\rb", Fault{F::kBasicStringBadBytes, 2, 4}},

    // Literal strings.
    {"literal_plain", Q::kLiteral, R"('C:\data\x')", R"(C:\data\x)", {}},
    {"literal_tab_and_non_ascii", Q::kLiteral, "'a\t\xC3\xA9'",
     "a\t\xC3\xA9", {}},
    {"literal_unclosed", Q::kLiteral, "'abc", "abc",
     Fault{F::kLiteralStringUnclosed, 4, 4}},
    {"literal_placeholder", Q::kLiteral, "", "",
     Fault{F::kLiteralStringUnclosed, 0, 0}},
    {"literal_control_byte", Q::kLiteral, "'ab\x01\x02'", "ab\x01\x02",
     Fault{F::kLiteralStringBadByte, 3, 3}},
    {"literal_del", Q::kLiteral, "'\x7F'", "\x7F",
     Fault{F::kLiteralStringBadByte, 1, 1}},

    // Multi-line basic strings.
    {"ml_basic_first_line_end_dropped", Q::kMultilineBasic,
     "\"\"\"\nabc\"\"\"", "abc", {}},
    {"ml_basic_first_crlf_dropped", Q::kMultilineBasic,
     "\"\"\"\r\na\r\nb\"\"\"", "a\r\nb", {}},
    {"ml_basic_only_first_line_end_dropped", Q::kMultilineBasic,
     "\"\"\"\n\nx\"\"\"", "\nx", {}},
    {"ml_basic_quotes_inside", Q::kMultilineBasic,
     R"("""say "hi" and ""this"" """)", R"(say "hi" and ""this"" )", {}},
    {"ml_basic_ends_in_two_quotes", Q::kMultilineBasic,
     R"("""a""""")", R"(a"")", {}},
    {"ml_basic_escapes", Q::kMultilineBasic, R"("""\e\x41\"""\\""")",
     "\x1B" "A\"\"\"\\", {}},
    {"ml_basic_line_ending_backslash", Q::kMultilineBasic,
     "\"\"\"The quick \\\n\n   \t brown\"\"\"", "The quick brown", {}},
    {"ml_basic_backslash_blanks_crlf", Q::kMultilineBasic,
     "\"\"\"a\\ \t\r\n\r\n  b\"\"\"", "ab", {}},
    {"ml_basic_backslash_then_text", Q::kMultilineBasic,
     "\"\"\"a\\  x\"\"\"", "a\\  x", Fault{F::kMultilineBasicLineEnding, 7, 7}},
    {"ml_basic_backslash_at_content_end", Q::kMultilineBasic,
     "\"\"\"a\\ \"\"\"", "a\\ ", Fault{F::kMultilineBasicLineEnding, 6, 6}},
    {"ml_basic_backslash_lone_cr", Q::kMultilineBasic,
     "\"\"\"a\\\rb\"\"\"", "ab", Fault{F::kLoneCarriageReturn, 6, 6}},
    {"ml_basic_lone_cr", Q::kMultilineBasic, "\"\"\"a\rb\"\"\"", "a\rb",
     Fault{F::kLoneCarriageReturn, 5, 5}},
    {"ml_basic_cr_before_closing", Q::kMultilineBasic, "\"\"\"a\r\"\"\"",
     "a\r", Fault{F::kLoneCarriageReturn, 5, 5}},
    // Here a lone carriage return ends the run: it has a fault of its own.
    {"ml_basic_run_ends_at_cr", Q::kMultilineBasic,
     "\"\"\"a\x01\x02\rb\"\"\"", "a\x01\x02\rb",
     Fault{F::kMultilineBasicBadBytes, 4, 6}},
    {"ml_basic_unknown_escape", Q::kMultilineBasic, R"("""a\qb""")",
     R"(a\qb)", Fault{F::kMissingEscapedValue, 5, 5}},
    {"ml_basic_unclosed", Q::kMultilineBasic, "\"\"\"abc", "abc",
     Fault{F::kMultilineBasicUnclosed, 6, 6}},
    {"ml_basic_unclosed_escaped_quote", Q::kMultilineBasic,
     R"("""a\""")", R"(a""")", Fault{F::kMultilineBasicUnclosed, 8, 8}},
    {"ml_basic_unclosed_before_content_fault", Q::kMultilineBasic,
     "\"\"\"\x01", "\x01", Fault{F::kMultilineBasicUnclosed, 4, 4}},

    // Multi-line literal strings.
    {"ml_literal_plain", Q::kMultilineLiteral, "'''\nC:\\x\n'''", "C:\\x\n",
     {}},
    {"ml_literal_ends_in_quote", Q::kMultilineLiteral, "'''a''''", "a'", {}},
    {"ml_literal_crlf", Q::kMultilineLiteral, "'''a\r\nb'''", "a\r\nb", {}},
    {"ml_literal_unclosed_drops_end_quotes", Q::kMultilineLiteral,
     "'''abc''", "abc", Fault{F::kMultilineLiteralUnclosed, 8, 8}},
    {"ml_literal_lone_cr", Q::kMultilineLiteral, "'''a\rb'''", "a\rb",
     Fault{F::kLoneCarriageReturn, 5, 5}},
    {"ml_literal_control_byte", Q::kMultilineLiteral, "'''ab\x1F'''",
     "ab\x1F", Fault{F::kMultilineLiteralBadByte, 5, 5}},
};

// Holds no state, so the cases cannot affect each other; the test body makes a new collector,
// store and scratch buffer for each one.
class DecodeStringTest : public testing::TestWithParam<Case> {};

// A fault does not stop the decoding, so text and fault are both checked for each case. A missing
// closing quote is offered before the content is read, which is why it wins over a bad byte that
// stands earlier in the token: the token of three quotes and \x01 expects the fault at 4, not at
// 3.
TEST_P(DecodeStringTest, DecodesAndOffersFirstFault) {
  const Case& c = GetParam();
  FaultCollector faults(testing_support::share(""));
  // The returned text may be a view of what the store keeps, so the store has to live until the
  // comparison is done.
  TextStore store;
  std::string scratch;
  EXPECT_EQ(decode_string(c.token, c.quoting, kBase, faults, store, scratch),
            c.want);
  // The row's positions are relative to the token and kBase is handed over separately, so a row
  // that says 5 stands for offset 1005 in the text.
  expect_first_fault(faults, c.fault, kBase);
}

// Googletest needs the generated names to be unique and made of letters, digits and underscores
// only, so name new cases that way.
INSTANTIATE_TEST_SUITE_P(
    Strings, DecodeStringTest, testing::ValuesIn(kCases),
    testing_support::decoder_case_name);

// Compares addresses, not characters: a copy with equal text elsewhere in memory does not count as
// inside. The end bound is inclusive, because a part may reach right up to the last byte of the
// whole.
bool inside(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() &&
         part.data() + part.size() <= whole.data() + whole.size();
}

// Text that decoding leaves unchanged is not copied.
TEST(DecodeStringViews, UnchangedTextStaysInTheToken) {
  // A text stays a view as long as the passed pieces adjoin. In "C:\data" the pieces are [1, 3),
  // the refused backslash [3, 4) and [4, 8), which join into one slice. In the multi-line token
  // with a line-ending backslash, "a" ends at 4 but "b" starts at 7, and that gap forces a copy. A
  // first line end that is dropped only moves the start of the slice.
  const struct {
    Quoting quoting;
    std::string_view token;
    bool view;
  } kViews[] = {
      {Q::kBasic, R"("/srv/db")", true},
      {Q::kBasic, R"("C:\data")", true},  // a refused escape changes nothing
      {Q::kBasic, R"("a\tb")", false},
      {Q::kLiteral, R"('a\tb')", true},
      {Q::kMultilineBasic, "\"\"\"\nabc\"\"\"", true},
      {Q::kMultilineBasic, "\"\"\"a\\\n b\"\"\"", false},
      {Q::kMultilineLiteral, "'''\nabc'''", true},
  };
  for (const auto& v : kViews) {
    SCOPED_TRACE(v.token);
    // Faults are gathered here but not checked; the refused escape in "C:\data" does offer one.
    FaultCollector faults(testing_support::share(""));
    TextStore store;
    std::string scratch;
    // Equality tests both directions: a needless copy fails the rows marked true, and a view where
    // the text had to be built fails the rows marked false.
    EXPECT_EQ(
        inside(decode_string(v.token, v.quoting, 0, faults, store, scratch),
               v.token),
        v.view);
  }
}

// Long runs of content are skipped many bytes at a time: a byte that ends
// the run must be found wherever it stands, and a tab, a line feed or a
// byte above 0x7F, alike for the skipping, must not end it.
TEST(DecodeStringRuns, FindEveryByteThatEndsARun) {
  // Each insertion goes in among plain letters, so a refused one is a run of one byte. The basic
  // kinds report such a run as a span, hence width 1; the literal kinds report each bad byte as a
  // point, hence width 0. The width is not read where there is no fault.
  const struct {
    Quoting quoting;
    std::string_view open;
    std::string_view close;
    std::string_view inserted;
    std::string_view decoded;  // what `inserted` decodes to
    std::optional<FaultKind> fault;
    std::size_t fault_width;  // of the fault's span
  } kInsertions[] = {
      {Q::kBasic, "\"", "\"", "\x01", "\x01", F::kBasicStringBadBytes, 1},
      {Q::kBasic, "\"", "\"", "\x7F", "\x7F", F::kBasicStringBadBytes, 1},
      {Q::kBasic, "\"", "\"", "\\t", "\t", {}, 0},
      {Q::kBasic, "\"", "\"", "\t", "\t", {}, 0},
      {Q::kBasic, "\"", "\"", "\xC3\xA9", "\xC3\xA9", {}, 0},
      {Q::kLiteral, "'", "'", "\x1F", "\x1F", F::kLiteralStringBadByte, 0},
      {Q::kLiteral, "'", "'", "\"\\", "\"\\", {}, 0},
      {Q::kMultilineBasic, "\"\"\"", "\"\"\"", "\n", "\n", {}, 0},
      {Q::kMultilineBasic, "\"\"\"", "\"\"\"", "\\\"", "\"", {}, 0},
      {Q::kMultilineBasic, "\"\"\"", "\"\"\"", "\x7F", "\x7F",
       F::kMultilineBasicBadBytes, 1},
      {Q::kMultilineLiteral, "'''", "'''", "\x7F", "\x7F",
       F::kMultilineLiteralBadByte, 0},
      {Q::kMultilineLiteral, "'''", "'''", "\r\n", "\r\n", {}, 0},
  };
  for (const auto& insertion : kInsertions) {
    // From 1: a line end right after the opening quotes is dropped.
    for (std::size_t at = 1; at <= 40; ++at) {
      const std::string before(at, 'a');
      // The plain letters always add up to 40, so at the last position nothing follows and the
      // insertion touches the closing quotes. For the escaped quote in a multi-line string, the
      // closing three are then preceded by a quote, not a backslash, and still close the token.
      const std::string after(40 - at, 'b');
      // Kept in a named string because the decoded text may be a view into it.
      const std::string token = std::string(insertion.open) + before +
                                std::string(insertion.inserted) + after +
                                std::string(insertion.close);
      SCOPED_TRACE(token);
      FaultCollector faults(testing_support::share(""));
      TextStore store;
      std::string scratch;
      EXPECT_EQ(decode_string(token, insertion.quoting, kBase, faults, store,
                              scratch),
                before + std::string(insertion.decoded) + after);
      std::optional<Fault> want;
      if (insertion.fault) {
        // The insertion follows the opening quotes and `at` letters: with three quotes and one
        // letter it stands at 4, and a width of 1 makes the fault 4 to 5.
        const std::size_t start = insertion.open.size() + at;
        want = Fault{*insertion.fault, start, start + insertion.fault_width};
      }
      expect_first_fault(faults, want, kBase);
    }
  }
}

// One scratch buffer serves every token of a read: what a token decoded to
// must outlive the buffer's next use, by keys and values alike.
TEST(DecodeStringViews, ReusedScratchLeavesEarlierTextsAlone) {
  // The first token is the longest, so the buffer it sizes has room for the later ones and they
  // write over the same storage from its start. A view left pointing into the buffer would then
  // show "ab" where "first" began. The literal token never uses the buffer.
  const struct {
    Quoting quoting;
    std::string_view token;
    std::string_view want;
  } kTokens[] = {
      {Q::kBasic, R"("first\tescaped, and long enough to leave the small buffer")",
       "first\tescaped, and long enough to leave the small buffer"},
      {Q::kMultilineBasic, "\"\"\"a\\\n b\"\"\"", "ab"},
      {Q::kBasic, R"("\u00e9")", "\xC3\xA9"},
      {Q::kLiteral, R"('plain')", "plain"},
      {Q::kBasic, R"("x\ny")", "x\ny"},
  };
  FaultCollector faults(testing_support::share(""));
  // One store serves all tokens, so a text it already keeps must stay in place while more are
  // added.
  TextStore store;
  std::string scratch;
  // Views on purpose: copying each result into a string would hide a text that a later token
  // overwrites.
  std::vector<std::string_view> got;
  for (const auto& t : kTokens) {
    got.push_back(decode_string(t.token, t.quoting, 0, faults, store, scratch));
  }
  // The escape splits the key's text in the token, so it cannot be a slice of it and has to be
  // built, with the same store and buffer as the values.
  got.push_back(decode_key(R"("k\"ey")", Q::kBasic, 0, faults, store, scratch));
  // The checks wait until everything is decoded, since inside the first loop each text would be
  // compared before the buffer's next use. The bound is the token table, as `got` holds the key as
  // well.
  for (std::size_t i = 0; i < std::size(kTokens); ++i) {
    EXPECT_EQ(got[i], kTokens[i].want) << kTokens[i].token;
  }
  EXPECT_EQ(got.back(), "k\"ey");
  // All these tokens are well formed, so the shared collector must end up empty.
  EXPECT_FALSE(faults.has_fault());
}

}  // namespace
}  // namespace quorin
