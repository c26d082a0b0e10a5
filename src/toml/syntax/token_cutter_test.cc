// SPDX-License-Identifier: Apache-2.0
#include "toml/syntax/tokens.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "toml/syntax/token_testing.h"

namespace quorin {
namespace {

using testing_support::dump;
using testing_support::tokenize;

// Runs the tokenizer over short texts and compares the cuts with their expected spelling. Each
// text passes through tokenize(), which cuts from the start offset until the end token, and then
// through two checks that cover for each other: dump() shows kinds and most token text, while
// expect_tiling() checks that the byte ranges join without gap or overlap. The table of cases
// drives the parameterized test, and the plain tests below add exact offsets, very long runs and
// token ends at shifting positions.
struct Case {
  const char* name;
  std::string input;
  std::string want;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failing parameter would be printed as raw bytes or fields instead of its name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Every byte after a leading byte order mark belongs to exactly one token,
// in order, and the one end token closes the list.
void expect_tiling(std::string_view text, const std::vector<Token>& tokens) {
  // An assertion that returns, since back() below is undefined on an empty list. It leaves only
  // this helper, and the calling test goes on.
  ASSERT_FALSE(tokens.empty());
  std::size_t at = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  // Stops short of the last token, which is checked on its own below; writing i + 1 on the left
  // avoids an unsigned wrap at size zero.
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    SCOPED_TRACE("token " + std::to_string(i));
    EXPECT_NE(tokens[i].kind, TokenKind::kEnd);
    EXPECT_EQ(tokens[i].begin, at);
    // No token but the end may be empty: tokenize() cuts next at the end of the last token, so an
    // empty one would not move it forward.
    EXPECT_LT(tokens[i].begin, tokens[i].end);
    at = tokens[i].end;
  }
  EXPECT_EQ(tokens.back().kind, TokenKind::kEnd);
  EXPECT_EQ(tokens.back().begin, text.size());
  EXPECT_EQ(tokens.back().end, text.size());
  // The loop never compares the end token with its predecessor, so this catches bytes left out
  // just before the end. For a lone byte order mark both sides are 3.
  EXPECT_EQ(at, text.size());
}

class TokenizeTest : public testing::TestWithParam<Case> {};

TEST_P(TokenizeTest, CutsTokens) {
  const Case& c = GetParam();
  const std::vector<Token> tokens = tokenize(c.input);
  // The dump prints a whitespace token as "ws" whatever its length, so " \t \tx" gives "ws
  // bare(x)". That the run covers bytes 0 to 4 follows from the tiling check.
  EXPECT_EQ(dump(c.input, tokens), c.want);
  expect_tiling(c.input, tokens);
}

// The expected strings are in the format of dump(), where a control byte appears as the four
// characters \x0D. An unclosed one-line string stops at the line feed, not at the carriage return:
// "abc followed by CR LF keeps the CR in the string, and the newline is then a plain "nl" rather
// than "nl(crlf)".
const Case kCases[] = {
    {"Empty", "", "end"},
    {"KeyValue", "a = 1\n", "bare(a) ws eq ws bare(1) nl end"},
    {"Punctuation", "[[a.b]]={},", "lbracket lbracket bare(a) dot bare(b) "
                                   "rbracket rbracket eq lbrace rbrace comma end"},
    {"WhitespaceRun", " \t \tx", "ws bare(x) end"},
    {"CrLf", "a\r\nb", "bare(a) nl(crlf) bare(b) end"},
    {"LoneCarriageReturn", "a\rb\r", "bare(a) nl(cr) bare(b) nl(cr) end"},
    {"CarriageReturnThenCrLf", "\r\r\n", "nl(cr) nl(crlf) end"},
    {"CommentStopsBeforeLineEnd", "# x\r\n#y\n#z",
     "comment(# x) nl(crlf) comment(#y) nl comment(#z) end"},
    {"CommentKeepsControlBytes", "#a\x0c\x7f\tb",
     "comment(#a\\x0C\\x7F\\x09b) end"},
    {"BasicString", "\"a b\"c", "basic(\"a b\") bare(c) end"},
    {"BasicEscapedQuote", R"("a\"b" x)", R"(basic("a\"b") ws bare(x) end)"},
    {"BasicEscapedBackslash", R"("a\\"b")", R"(basic("a\\") bare(b") end)"},
    {"BasicOtherEscapeDoesNotSkip", R"("\x"")", R"(basic("\x") basic(") end)"},
    {"BasicUnclosedStopsBeforeLineFeed", "\"abc\r\nx",
     "basic(\"abc\\x0D) nl bare(x) end"},
    {"BasicUnclosedAtEnd", "\"abc", "basic(\"abc) end"},
    {"BasicEscapesInARow", R"("\t\"\\\n"x)", R"(basic("\t\"\\\n") bare(x) end)"},
    {"BasicBackslashBeforeLineFeed", "\"a\\\nb", "basic(\"a\\) nl bare(b) end"},
    {"BasicBackslashAtEnd", "\"a\\", "basic(\"a\\) end"},
    {"MultilineBasicBackslashAtEnd", "\"\"\"a\\", "mlbasic(\"\"\"a\\) end"},
    {"EmptyBasicString", "\"\"", "basic(\"\") end"},
    {"LiteralString", "'a\\' b", "literal('a\\') ws bare(b) end"},
    {"LiteralUnclosed", "'ab\nc", "literal('ab) nl bare(c) end"},
    {"EmptyLiteralString", "''x", "literal('') bare(x) end"},
    {"MultilineBasic", "\"\"\"a\n\"b\"\"c\"\"\" x",
     "mlbasic(\"\"\"a\\x0A\"b\"\"c\"\"\") ws bare(x) end"},
    {"MultilineBasicEndsInOneQuote", R"("""a"""")",
     R"(mlbasic("""a"""") end)"},
    {"MultilineBasicEndsInTwoQuotes", R"("""a""""")",
     R"(mlbasic("""a""""") end)"},
    {"MultilineBasicSixthQuoteStartsAString", R"("""a"""""")",
     R"(mlbasic("""a""""") basic(") end)"},
    {"MultilineBasicEscapedQuotes", R"("""a\""""x)",
     R"(mlbasic("""a\"""") bare(x) end)"},
    {"MultilineBasicEscapedBackslash", R"("""a\\"""x)",
     R"(mlbasic("""a\\""") bare(x) end)"},
    {"MultilineBasicUnclosed", "\"\"\"a\nb = 1\n",
     "mlbasic(\"\"\"a\\x0Ab = 1\\x0A) end"},
    {"EmptyMultilineBasic", R"("""""")", R"(mlbasic("""""") end)"},
    {"MultilineLiteral", "'''a\\'''' x", "mlliteral('''a\\'''') ws bare(x) end"},
    {"MultilineLiteralEndsInTwoQuotes", "'''a''''''",
     "mlliteral('''a''''') literal(') end"},
    {"MultilineLiteralUnclosed", "'''a\n'' b", "mlliteral('''a\\x0A'' b) end"},
    {"BareWordRunsOverQuotes", "a\"b'c\"=", "bare(a\"b'c\") eq end"},
    {"BareWordEndsAtEachDelimiter", "a,b.c=d[e]f{g}h i\tj",
     "bare(a) comma bare(b) dot bare(c) eq bare(d) lbracket bare(e) rbracket "
     "bare(f) lbrace bare(g) rbrace bare(h) ws bare(i) ws bare(j) end"},
    {"BareWordKeepsOtherBytes", "+1:2-3_\x01\xC3\xA9",
     "bare(+1:2-3_\\x01\\xC3\\xA9) end"},
    {"DateTime", "1979-05-27T07:32:00Z", "bare(1979-05-27T07:32:00Z) end"},
    {"ByteOrderMarkSkipped", "\xEF\xBB\xBF" "a=1", "bare(a) eq bare(1) end"},
    {"ByteOrderMarkAlone", "\xEF\xBB\xBF", "end"},
    {"ByteOrderMarkLaterIsABareWord", "a\xEF\xBB\xBF", "bare(a\\xEF\\xBB\\xBF) end"},
    {"PartialByteOrderMark", "\xEF\xBB", "bare(\\xEF\\xBB) end"},
};

INSTANTIATE_TEST_SUITE_P(Tokens, TokenizeTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& param) {
                           // The case name becomes part of the test's name, so it must be unique
                           // in the table and hold only letters, digits and underscores.
                           return std::string(param.param.name);
                         });

TEST(TokenizeOffsets, CountTheByteOrderMark) {
  // The literal is split after the mark because a hex escape takes in every hex digit that
  // follows, and the "a" would be read as part of \xBF.
  const std::string text = "\xEF\xBB\xBF" "a = 'x'";
  const std::vector<Token> tokens = tokenize(text);
  // Must stop the test on a mismatch, as the indexes up to 5 below rely on it. The six are a,
  // space, equals, space, the string and the end.
  ASSERT_EQ(tokens.size(), 6u);
  EXPECT_EQ(tokens[0].begin, 3u);
  EXPECT_EQ(tokens[0].end, 4u);
  EXPECT_EQ(tokens[4].kind, TokenKind::kLiteralString);
  EXPECT_EQ(tokens[4].begin, 7u);
  EXPECT_EQ(tokens[4].end, 10u);
  EXPECT_EQ(tokens[5].begin, 10u);
}

// Long runs that would cost quadratic time if a token re-scanned what came
// before: they must still tile the text, each in one token or one per byte.
TEST(TokenizeLongRuns, StayOneTokenEach) {
  // The counts include the end token. A multi-line string of quotes alone takes eight: three to
  // open, three to close and up to two more as content. So 100001 quotes make 12500 such tokens,
  // one unclosed basic string from the last quote, and the end: 12502.
  const struct {
    const char* name;
    std::string text;
    std::size_t tokens;
  } runs[] = {
      {"open multi-line basic", "\"\"\"" + std::string(100000, '\\'), 2},
      {"quotes", std::string(100001, '"'), 12502},
      {"brackets", std::string(100000, '['), 100001},
      {"bare word", std::string(100000, 'x'), 2},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    const std::vector<Token> tokens = tokenize(run.text);
    // Tiling alone would accept a run cut into many pieces, so the count is what holds it to one
    // token.
    EXPECT_EQ(tokens.size(), run.tokens);
    expect_tiling(run.text, tokens);
  }
}

// Strings and comments longer than a machine word are skipped a word at a
// time: the byte that ends each must be found at every offset in a word,
// and at the end of a text that stops mid-word.
TEST(TokenizeLongRuns, FindTheirEndAtEveryOffset) {
  // With eight-byte words, 40 lengths pass through each offset five times; length 0 also covers a
  // delimiter directly after the opening one.
  for (std::size_t length = 0; length < 40; ++length) {
    const std::string x(length, 'x');
    const struct {
      std::string text;
      std::string want;
    } cases[] = {
        {"\"" + x + "\\\"" + x + "\"b",
         "basic(\"" + x + "\\\"" + x + "\") bare(b) end"},
        {"\"" + x + "\\\\\"b", "basic(\"" + x + "\\\\\") bare(b) end"},
        {"\"" + x + "\r\n", "basic(\"" + x + "\\x0D) nl end"},
        {"\"" + x, "basic(\"" + x + ") end"},
        {"'" + x + "'b", "literal('" + x + "') bare(b) end"},
        {"'" + x + "\n", "literal('" + x + ") nl end"},
        {"\"\"\"" + x + "\"\"" + x + "\\\"\"\"\"\"\"b",
         "mlbasic(\"\"\"" + x + "\"\"" + x + "\\\"\"\"\"\"\") bare(b) end"},
        {"'''" + x + "''y" + x + "''''b",
         "mlliteral('''" + x + "''y" + x + "'''') bare(b) end"},
        {"'''" + x, "mlliteral('''" + x + ") end"},
        {"#" + x + "\t\x01\x7F" + x + "\rb",
         "comment(#" + x + "\\x09\\x01\\x7F" + x + ") nl(cr) bare(b) end"},
        {"#" + x, "comment(#" + x + ") end"},
        {"#" + x + "\xC3\xA9\n", "comment(#" + x + "\\xC3\\xA9) nl end"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::PrintToString(c.text));
      const std::vector<Token> tokens = tokenize(c.text);
      EXPECT_EQ(dump(c.text, tokens), c.want);
      expect_tiling(c.text, tokens);
    }
  }
}

}  // namespace
}  // namespace quorin
