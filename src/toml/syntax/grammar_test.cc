// SPDX-License-Identifier: Apache-2.0
#include "toml/syntax/grammar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/source_dirs.h"
#include "toml/faults/parse_error.h"
#include "toml/faults/text_testing.h"
#include "toml/syntax/grammar_testing.h"

namespace quorin {
namespace {

using testing_support::dump;
using testing_support::expect_well_formed;
using testing_support::record_grammar;

// The record of one pass over one text, on which the tests below rest. `run` fills it, then each
// test compares the fault, the dump or both with a table entry and hands the events to
// `expect_well_formed`, so a wrong structure shows even where the expected fault is met.
struct Outcome {
  // Events carry offsets and no text, so they can be read only beside the input they came from;
  // that is why the tests pass both on together.
  std::vector<Event> events;
  // The events as one line of text. `<>` marks an empty span and quotes after a name give the
  // quoting: `a =` becomes `key(a) = scalar<>`, and `a = 'x'` becomes `key(a) = scalar'('x')`.
  std::string dump;
  // Empty when the pass offered no fault. Placeholders alone leave it empty, since reporting them
  // is left to the assembly pass.
  std::optional<ConfigParseError> fault;
};

// The fault is taken last: the pass offers faults while it walks, so `take` before
// `record_grammar` would find none.
Outcome run(std::string_view text) {
  FaultCollector faults(testing_support::share(text));
  Outcome out;
  out.events = record_grammar(text, faults);
  out.dump = dump(text, out.events);
  out.fault = faults.take();
  return out;
}

// The collector keeps only the converted fault, so the kind shows through
// its message: description and expected items together tell every kind of
// the grammar pass apart.
void expect_fault(const Outcome& got, FaultKind kind, std::size_t start,
                  std::size_t end) {
  // A failed ASSERT leaves this helper before the empty optional is read, but not the test that
  // called it, which goes on to its well-formedness check.
  ASSERT_TRUE(got.fault.has_value()) << "no fault; events: " << got.dump;
  // The expected message is composed from the same kind and span, so wording may change without
  // touching the tables.
  const SyntaxFault want{kind, Span{start, end}};
  EXPECT_EQ(got.fault->message(), compose_fault_message(want));
  // The span is optional on its own, apart from the fault, and is read just below.
  ASSERT_TRUE(got.fault->span().has_value());
  EXPECT_EQ(got.fault->span()->start, start);
  EXPECT_EQ(got.fault->span()->end, end);
}

// --- Faults ---------------------------------------------------------------

struct FaultCase {
  // Becomes the last part of the test's name, so it must be unique within its table and hold just
  // letters, digits and underscores.
  const char* name;
  // A `std::string` and not a C string, because `CommentNul` holds a zero byte that would end a C
  // string early; its length of 4 is given by hand.
  std::string input;
  FaultKind kind;
  // A byte offset into the whole input, byte order mark included: the `]` after the three bytes of
  // the mark is at 3.
  std::size_t start;
  // One past the last byte. It equals `start` for a fault offered at a point, and differs for one
  // offered on a token: the second `=` of `a = = 1` is 4 to 5.
  std::size_t end;
};

// GoogleTest finds this by argument lookup when it prints a parameter; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class GrammarFaultTest : public testing::TestWithParam<FaultCase> {};

// A text may hold several faults, and the one met first is expected. In `[a\n]` the header stops
// at 2 and the stray `]` at 3 is a fault too, yet the result is `kUnclosedTable` at 2.
TEST_P(GrammarFaultTest, FirstFaultAndPosition) {
  const FaultCase& c = GetParam();
  const Outcome got = run(c.input);
  expect_fault(got, c.kind, c.start, c.end);
  expect_well_formed(c.input, got.events);
}

using F = FaultKind;

// Some entries pin an order of checks. In `a = [1 }]` both the missing comma and the missing
// opening lie at 7, and the comma is checked first. In `x = {a=1 b=2}` the scalar runs on over `1
// b`, so the fault is the `=` at 10; with `'1'` the string ends by itself and the missing comma at
// 11 is reported. Unclosed groups are reported at the end of the last token, so the comment and
// newlines after `a = [1` leave the offset at 6.
const FaultCase kFaultCases[] = {
    {"LineStartsWithComma", "a = 1\n, b", F::kInvalidKeyValuePair, 6, 6},
    {"LineStartsWithBrace", "{a = 1}", F::kInvalidKeyValuePair, 0, 0},
    {"LineStartsWithClosingBrace", "x=1\n}", F::kInvalidKeyValuePair, 4, 4},
    {"LineStartsWithClosingBracket", "a = 1\n]", F::kMissingTableOpen, 6, 6},
    {"KeyWithNoValue", "lancedb_path /srv/db\n", F::kKeyWithNoValue, 13, 13},
    {"KeyAtLineEnd", "a\n", F::kKeyWithNoValue, 1, 1},
    {"DottedKeyAtTextEnd", "a.b  ", F::kKeyWithNoValue, 5, 5},
    {"KeyStartingWithDotNoValue", ".a 1", F::kMissingValueForKey, 3, 3},
    {"UnclosedTable", "[db\n", F::kUnclosedTable, 3, 3},
    {"UnclosedTableBeforeComment", "[a . b  # c", F::kUnclosedTable, 6, 6},
    {"UnclosedTableAtEquals", "[a = 1]", F::kUnclosedTable, 2, 2},
    {"UnclosedArrayTable", "[[db\n", F::kUnclosedArrayTable, 4, 4},
    {"ArrayTableSingleBracket", "[[db]\n", F::kUnclosedArrayTableSingle, 5, 5},
    {"ArrayTableSpacedBrackets", "[[db] ]", F::kUnclosedArrayTableSingle, 5, 5},
    {"ContentAfterValue", "a = 'x' y", F::kUnexpectedKeyOrValue, 8, 8},
    {"ContentAfterHeader", "[a] b = 1", F::kUnexpectedKeyOrValue, 4, 4},
    {"TwoBasicStrings", "a = \"x\" \"y\"", F::kUnexpectedKeyOrValue, 8, 8},
    {"DotAfterSpaceEndsScalar", "a = 1 .5", F::kUnexpectedKeyOrValue, 6, 6},
    {"DotAfterTabEndsScalar", "a = 1\t.5", F::kUnexpectedKeyOrValue, 6, 6},
    {"StrayCommaAfterValue", "a = 1,", F::kUnexpectedKeyOrValue, 5, 5},
    {"ExtraEquals", "a = = 1", F::kExtraEquals, 4, 5},
    {"ExtraEqualsAdjacent", "a==1", F::kExtraEquals, 2, 3},
    {"MissingArrayOpening", "a = ]", F::kMissingArrayOpening, 4, 4},
    {"MissingInlineTableOpening", "a = }", F::kMissingInlineTableOpening, 4, 4},
    {"MissingInlineOpeningInArray", "a = [}]", F::kMissingInlineTableOpening,
     5, 5},
    {"MissingCommaComesBeforeBrace", "a = [1 }]", F::kMissingCommaInArray, 7,
     7},
    {"MissingCommaInArray", "a = [\"x\" \"y\"]", F::kMissingCommaInArray, 9,
     9},
    {"MissingCommaNestedArrays", "a = [[1] [2]]", F::kMissingCommaInArray, 9,
     9},
    {"ExtraCommaInArray", "a = [,1]", F::kExtraCommaInArray, 5, 6},
    {"DoubleCommaInArray", "a = [1,,2]", F::kExtraCommaInArray, 7, 8},
    {"EqualsInArray", "a = [1 = 2]", F::kEqualsInArray, 7, 8},
    {"UnclosedArray", "a = [1\n# c\n\n", F::kUnclosedArray, 6, 6},
    {"UnclosedArrayAfterComma", "a = [1,\n", F::kUnclosedArray, 7, 7},
    {"UnclosedInnerArrayFirst", "a = {b = [1", F::kUnclosedArray, 11, 11},
    {"ExtraCommaInlineExpectingKey", "x = {,}",
     F::kExtraCommaInInlineTableKey, 5, 5},
    {"ExtraCommaInlineAfterKey", "x = {a,}",
     F::kExtraCommaInInlineTableEquals, 6, 6},
    {"ExtraCommaInlineAfterEquals", "x = {a=,}",
     F::kExtraCommaInInlineTableValue, 7, 7},
    {"ExtraCommaInlineDouble", "x = {a=1,,}", F::kExtraCommaInInlineTableKey,
     9, 9},
    {"ExtraAssignmentAfterEquals", "x = {a==1}", F::kExtraAssignmentValue, 7,
     7},
    {"ExtraAssignmentAfterValue", "x = {a=1=}", F::kExtraAssignmentComma, 8,
     8},
    {"MissingAssignment", "x = {a b}", F::kMissingAssignment, 7, 7},
    {"MissingAssignmentBeforeArray", "x = {a [1]}", F::kMissingAssignment, 7,
     7},
    {"MissingAssignmentBeforeTable", "x = {a {}}", F::kMissingAssignment, 7,
     7},
    {"MissingCommaInline", "x = {a='1' b=2}", F::kMissingCommaInInlineTable,
     11, 11},
    {"MissingCommaInlineBeforeDot", "x = {a='1' .b=2}",
     F::kMissingCommaInInlineTable, 11, 11},
    {"WordAfterValueJoinsIt", "x = {a=1 b=2}", F::kExtraAssignmentComma, 10,
     10},
    {"ArrayWhereKeyExpected", "x = {[1]}", F::kMissingKeyForElementKey, 5, 5},
    {"TableAfterValue", "x = {a=1 {}}", F::kMissingKeyForElementComma, 9, 9},
    {"BracketWhereKeyExpected", "x = {]}", F::kInvalidInlineElementKey, 5, 5},
    {"BracketAfterKey", "x = {a]}", F::kInvalidInlineElementEquals, 6, 6},
    {"BracketAfterValue", "x = {a=1]}", F::kInvalidInlineElementComma, 8, 8},
    {"BracketAsInlineValue", "x = {a=]}", F::kMissingArrayOpening, 7, 7},
    {"UnclosedInlineTable", "x = {a = 1", F::kUnclosedInlineTable, 10, 10},
    {"UnclosedInlineAfterKeyAndComment", "x = {a\n# c\n",
     F::kUnclosedInlineTable, 6, 6},
    {"UnclosedInlineEmpty", "x = {", F::kUnclosedInlineTable, 5, 5},
    {"CommentFormFeed", "# a\x0c", F::kInvalidCommentCharacter, 3, 3},
    {"CommentDelete", "a = 1 #\x7f", F::kInvalidCommentCharacter, 7, 7},
    {"CommentNul", std::string("#ab\0", 4), F::kInvalidCommentCharacter, 3, 3},
    {"CommentInArray", "a = [ # \x01\n 1]", F::kInvalidCommentCharacter, 8,
     8},
    {"CommentInInlineTable", "x = { # \x1b\n}", F::kInvalidCommentCharacter,
     8, 8},
    {"LoneCarriageReturnAtEnd", "a = 1\r", F::kLoneCarriageReturn, 6, 6},
    {"LoneCarriageReturnBetweenLines", "a = 1\rb = 2", F::kLoneCarriageReturn,
     6, 6},
    {"LoneCarriageReturnInArray", "a = [\r1]", F::kLoneCarriageReturn, 6, 6},
    {"ByteOrderMarkCounts", "\xEF\xBB\xBF]", F::kMissingTableOpen, 3, 3},
    {"EarlierFaultWins", "[a\n]", F::kUnclosedTable, 2, 2},
};

// Each entry becomes a test of its own, such as
// `Faults/GrammarFaultTest.FirstFaultAndPosition/UnclosedTable`, which can be run alone with a
// filter.
INSTANTIATE_TEST_SUITE_P(Faults, GrammarFaultTest,
                         testing::ValuesIn(kFaultCases),
                         [](const testing::TestParamInfo<FaultCase>& param) {
                           return std::string(param.param.name);
                         });

// --- Events ---------------------------------------------------------------

struct EventCase {
  const char* name;
  std::string input;
  // The whole dump, compared exactly, so an extra or lost event fails too. Comments and the dots
  // between key parts leave no trace in it: `[[a]] # c` is `[[ key(a) ]]`.
  std::string want;
};

void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

// Shared by the accepted and the recovered table. Both may use the same entry name, as the suite
// is part of the full test name.
std::string case_name(const testing::TestParamInfo<EventCase>& param) {
  return param.param.name;
}

// Texts the grammar pass accepts; placeholders among them are left for the
// assembly pass to report.
class GrammarAcceptTest : public testing::TestWithParam<EventCase> {};

// The streamed message is evaluated just when the check fails, which is when there is a fault to
// read.
TEST_P(GrammarAcceptTest, EventsWithoutFault) {
  const EventCase& c = GetParam();
  const Outcome got = run(c.input);
  EXPECT_FALSE(got.fault.has_value()) << got.fault->message();
  EXPECT_EQ(got.dump, c.want);
  expect_well_formed(c.input, got.events);
}

// Accepted here does not mean valid TOML. `[ [db]]` is read as a plain header, since the brackets
// do not touch: the key is missing at the second `[`, so `header` fills in key and close and skips
// the line without a fault. The byte order mark is a literal of its own because the `a` after it
// would otherwise be read as one more hex digit of the escape.
const EventCase kAccepted[] = {
    {"Empty", "", ""},
    {"KeyValue", "a = 1\n", "key(a) = scalar(1) nl"},
    {"DottedKey", "a . b='x'", "key(a) key(b) = scalar'('x')"},
    {"QuotedKeyParts", R"("a".'b'."""c""" = 1)",
     R"(key"("a") key'('b') key"""("""c""") = scalar(1))"},
    {"ValueMissingAtLineEnd", "lancedb_path =\n",
     "key(lancedb_path) = scalar<> nl"},
    {"ValueMissingAtTextEnd", "a = ", "key(a) = scalar<>"},
    {"ValueMissingBeforeComment", "a =# c", "key(a) = scalar<>"},
    {"KeyMissing", "= 1", "key<> = scalar(1)"},
    {"DoubleDot", "a..b = 1", "key(a) key<> key(b) = scalar(1)"},
    {"DoubleDotWithSpace", "a. .b = 1",
     "key(a) key<> key(b) = scalar(1)"},
    {"LeadingDot", ".a = 1", "key<> key(a) = scalar(1)"},
    {"TrailingDot", "a. = 1", "key(a) key<> = scalar(1)"},
    {"JoinedDateTime", "d = 1979-05-27 07:32:00",
     "key(d) = scalar(1979-05-27 07:32:00)"},
    {"JoinedPath", "p = /srv/my data # c",
     "key(p) = scalar(/srv/my data)"},
    {"JoinedOverDots", "f = 3.14\ng = .5e1\n",
     "key(f) = scalar(3.14) nl key(g) = scalar(.5e1) nl"},
    {"TwoWordsOneScalar", "a = 1 2", "key(a) = scalar(1 2)"},
    {"StringsStayAlone", "a = 'x' # c", "key(a) = scalar'('x')"},
    {"Header", "[a.b]\n", "[ key(a) key(b) ] nl"},
    {"HeaderWithSpaces", "[ a ]", "[ key(a) ]"},
    {"ArrayTableHeader", "[[a]] # c", "[[ key(a) ]]"},
    {"HeaderWithoutKey", "[]\n[[]]", "[ key<> ] nl [[ key<> ]]"},
    {"HeaderEndingInDot", "[db.\n", "[ key(db) key<> ]<> nl"},
    {"SpaceBetweenHeaderBrackets", "[ [db]]",
     "[ key<> ]<>"},
    {"Array", "a = [1, 'x', [2], {b = 3}]",
     "key(a) = a[ scalar(1) , scalar'('x') , a[ scalar(2) a] , "
     "{ key(b) = scalar(3) } a]"},
    {"ArrayOverLines", "a = [\n  1, # one\n  2,\n]\n",
     "key(a) = a[ nl scalar(1) , nl scalar(2) , nl a] nl"},
    {"ArrayJoinedScalar", "a = [1 2]", "key(a) = a[ scalar(1 2) a]"},
    {"EmptyGroups", "a = [ ]\nb = {}", "key(a) = a[ a] nl key(b) = { }"},
    {"InlineTable", "x = {a = 1, b.c = 'y',}",
     "key(x) = { key(a) = scalar(1) , key(b) key(c) = scalar'('y') , }"},
    {"InlineTableOverLines", "x = {\n  a = 1, # c\n  b = 2\n}\n",
     "key(x) = { nl key(a) = scalar(1) , nl key(b) = scalar(2) nl } nl"},
    {"InlineKeyWithoutValue", "x = {a}",
     "key(x) = { key(a) =<> scalar'<> }"},
    {"InlineEqualsWithoutValue", "x = {a =}",
     "key(x) = { key(a) = scalar'<> }"},
    {"InlineKeyMissing", "x = {= 1}", "key(x) = { key<> = scalar(1) }"},
    {"InlineNested", "x = {a = {b = [1]}}",
     "key(x) = { key(a) = { key(b) = a[ scalar(1) a] } }"},
    {"CrLfLines", "a = 1\r\n[t]\r\nb = [\r\n  1,\r\n]\r\n# c\r\n",
     "key(a) = scalar(1) nl [ key(t) ] nl key(b) = a[ nl scalar(1) , nl a] "
     "nl nl"},
    {"ByteOrderMark", "\xEF\xBB\xBF" "a = 1", "key(a) = scalar(1)"},
    {"CommentWithTabAndNonAscii", "# a\tb \xC3\xA9\n", "nl"},
};

INSTANTIATE_TEST_SUITE_P(Accepted, GrammarAcceptTest,
                         testing::ValuesIn(kAccepted), case_name);

// After a fault: what the assembly pass is handed instead.
class GrammarRecoveryTest : public testing::TestWithParam<EventCase> {};

// Which fault it is belongs to the fault table; here it is enough that there is one, and the
// events are what is compared.
TEST_P(GrammarRecoveryTest, EventsAfterFault) {
  const EventCase& c = GetParam();
  const Outcome got = run(c.input);
  EXPECT_TRUE(got.fault.has_value());
  EXPECT_EQ(got.dump, c.want);
  expect_well_formed(c.input, got.events);
}

// Skipped content leaves no event: in `x = {[1, [2]], a = 1}` the group and the comma after it
// both vanish, and the table still waits for a key. In `a = [{b = [1, ` the groups close from the
// inside out, all three with an empty span at 13, just after the last comma.
const EventCase kRecovered[] = {
    {"KeyWithNoValueSkipsLine", "lancedb_path /srv/db\nb = 1",
     "key(lancedb_path) =<> scalar<> nl key(b) = scalar(1)"},
    {"SkippedLineKeepsComment", "] x # c\nb = 1",
     "nl key(b) = scalar(1)"},
    {"ContentAfterValue", "a = \"x\" \"y\" z",
     "key(a) = scalar\"(\"x\")"},
    {"UnclosedTable", "[db\nb = 1", "[ key(db) ]<> nl key(b) = scalar(1)"},
    {"ArrayTableSingleBracket", "[[db] x\n",
     "[[ key(db) ]]<> nl"},
    {"ExtraEquals", "a = = 1", "key(a) = scalar<>"},
    // A tab is whitespace as a space is: the value's place is empty.
    {"ExtraEqualsThenTab", "a = =\t1", "key(a) = scalar<>"},
    {"ExtraEqualsThenValue", "a = =1", "key(a) = scalar(1)"},
    {"MissingArrayOpening", "a = ]", "key(a) = a[<> a]"},
    {"MissingInlineOpeningInArray", "a = [}, 1]",
     "key(a) = a[ {<> } , scalar(1) a]"},
    {"MissingCommaInArray", "a = [\"x\" \"y\"]",
     "key(a) = a[ scalar\"(\"x\") ,<> scalar\"(\"y\") a]"},
    {"ExtraCommaInArray", "a = [,1]", "key(a) = a[ scalar(1) a]"},
    {"EqualsInArray", "a = [1 = 2]",
     "key(a) = a[ scalar(1) ,<> scalar(2) a]"},
    {"UnclosedArrayClosedAtLastValue", "a = [1\n# c\n\n",
     "key(a) = a[ scalar(1) nl nl nl a]<>"},
    {"UnclosedGroupsAtEnd", "a = [{b = [1, ",
     "key(a) = a[ { key(b) = a[ scalar(1) , a]<> }<> a]<>"},
    {"UnclosedInlineAfterKey", "x = {a", "key(x) = { key(a) =<> scalar'<> }<>"},
    {"UnclosedInlineAfterEquals", "x = {a =\n",
     "key(x) = { key(a) = nl scalar'<> }<>"},
    {"MissingAssignmentInline", "x = {a b}",
     "key(x) = { key(a) =<> scalar(b) }"},
    {"MissingCommaInline", "x = {a='1' b=2}",
     "key(x) = { key(a) = scalar'('1') ,<> key(b) = scalar(2) }"},
    {"MissingKeySkipsGroup", "x = {[1, [2]], a = 1}",
     "key(x) = { key(a) = scalar(1) }"},
    {"MissingKeySkipsBracedGroup", "x = {a=1 {b={}}}",
     "key(x) = { key(a) = scalar(1) }"},
};

INSTANTIATE_TEST_SUITE_P(Recovered, GrammarRecoveryTest,
                         testing::ValuesIn(kRecovered), case_name);

// --- Nesting --------------------------------------------------------------

// `levels` arrays and inline tables, alternating, around one value.
std::string nested(int levels, bool array_first) {
  std::string open;
  std::string close;
  for (int i = 0; i < levels; ++i) {
    // Even levels take the first kind and odd levels the other. Two levels with `array_first` give
    // `a = [{x = 1}]`.
    const bool array = (i % 2 == 0) == array_first;
    open += array ? "[" : "{x = ";
    // Inserted at the front, so that the closings mirror the openings.
    close.insert(0, array ? "]" : "}");
  }
  // The second line shows whether the pass is back at the top level once the groups are closed.
  return "a = " + open + "1" + close + "\nb = 2\n";
}

TEST(GrammarNesting, EightyLevelsAreAccepted) {
  // With an even count the innermost group is an inline table in the first round and an array in
  // the second, so both kinds are tried at the limit.
  for (const bool array_first : {true, false}) {
    SCOPED_TRACE(array_first ? "array first" : "inline table first");
    const std::string text = nested(kMaxOpenGroups, array_first);
    const Outcome got = run(text);
    EXPECT_FALSE(got.fault.has_value()) << got.fault->message();
    expect_well_formed(text, got.events);
  }
}

TEST(GrammarNesting, EightyFirstOpeningIsRefusedAndItsGroupSkipped) {
  for (const bool array_first : {true, false}) {
    SCOPED_TRACE(array_first ? "array first" : "inline table first");
    const std::string text = nested(kMaxOpenGroups + 1, array_first);
    // The 81st opening is the last "[" or "{" of the text.
    const std::size_t at = text.find_last_of("[{");
    const Outcome got = run(text);
    // The span covers the one-byte opening token, hence `at + 1`.
    expect_fault(got, FaultKind::kRecursionDepth, at, at + 1);
    expect_well_formed(text, got.events);
    // The refused group reads as empty; the pass goes on after it.
    const bool refused_array = text[at] == '[';
    const std::string refused = refused_array ? "a[ a]" : "{ }";
    // The other 80 groups each hold something, so an empty pair in the dump can come from nothing
    // but the refused group.
    EXPECT_NE(got.dump.find(refused), std::string::npos) << got.dump;
    // Had the skip stopped too early or too late, the remaining closings would not match the open
    // groups and `b = 2` would not be read as a pair.
    EXPECT_TRUE(got.dump.ends_with("nl key(b) = scalar(2) nl")) << got.dump;
  }
}

// With a call per level, 100000 openings could exhaust the process stack. Nothing is closed
// either, so the 80 groups let in are unclosed at the end, but the depth fault comes first.
TEST(GrammarNesting, DeepOpeningsDoNotRecurse) {
  const std::string prefix = "a = ";
  for (const std::string unit : {"[", "{x="}) {
    SCOPED_TRACE(unit);
    std::string text = prefix;
    for (int i = 0; i < 100000; ++i) text += unit;
    const Outcome got = run(text);
    // Counting from zero, the refused opening starts unit 80: 4 + 80 * 1 = 84 for `[`, and 4 + 80
    // * 3 = 244 for `{x=`.
    const std::size_t at = prefix.size() + kMaxOpenGroups * unit.size();
    expect_fault(got, FaultKind::kRecursionDepth, at, at + 1);
    expect_well_formed(text, got.events);
  }
}

// --- Robustness -----------------------------------------------------------

// Short texts drawn from the bytes that matter to the grammar: the pass must
// reach the end of each and hand over well-formed events.
TEST(GrammarRobustness, RandomTextsGiveWellFormedEvents) {
  constexpr std::string_view kAlphabet = "[]{}=,.#\"' \t\n\rab1\\";
  // A fixed seed, so every run draws the same texts and a failure can be repeated.
  std::uint32_t state = 12345;
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    // Unsigned arithmetic wraps, which is the generator's modulus. The draws use the upper 16
    // bits, since the low bits of such a generator repeat after short periods.
    state = state * 1103515245u + 12345u;
    // From 0 to 23 bytes; the empty text is among the cases.
    const std::size_t length = (state >> 16) % 24;
    for (std::size_t i = 0; i < length; ++i) {
      state = state * 1103515245u + 12345u;
      text += kAlphabet[(state >> 16) % kAlphabet.size()];
    }
    // Escapes control characters, so a failing text can be copied from the log into a table above.
    SCOPED_TRACE(testing::PrintToString(text));
    const Outcome got = run(text);
    expect_well_formed(text, got.events);
    // Stops at the first failing text, so that one defect does not fill the log with thousands of
    // rounds.
    if (testing::Test::HasFailure()) return;
  }
}

// The toml-test corpus, when it is present: every valid document passes the
// grammar pass, and every document gives well-formed events.
TEST(GrammarCorpus, ValidDocumentsPassAndAllAreWellFormed) {
  const std::filesystem::path dir = testing_support::toml_test_corpus_dir();
  std::ifstream list(dir / "files-toml-1.1.0");
  // A missing list skips the test, while a listed file that cannot be opened fails it below.
  if (!list) GTEST_SKIP() << "no toml-test corpus at " << dir;
  int valid = 0;
  for (std::string name; std::getline(list, name);) {
    if (!name.ends_with(".toml")) continue;
    // Binary, so that no platform translates line ends: carriage returns matter to the grammar.
    std::ifstream file(dir / name, std::ios::binary);
    ASSERT_TRUE(file) << name;
    std::ostringstream content;
    content << file.rdbuf();
    const std::string text = content.str();
    SCOPED_TRACE(name);
    const Outcome got = run(text);
    expect_well_formed(text, got.events);
    // A document outside `valid/` need not fault here, since some mistakes are left for the
    // assembly pass to report.
    if (name.starts_with("valid/")) {
      ++valid;
      EXPECT_FALSE(got.fault.has_value()) << got.fault->render_to_string();
    }
  }
  // Without this, a list that names no valid document would let the test pass without checking
  // one.
  EXPECT_GT(valid, 0);
}

}  // namespace
}  // namespace quorin
