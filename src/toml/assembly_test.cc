// SPDX-License-Identifier: Apache-2.0
#include "toml/assembly.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "toml/faults/fault_collector.h"
#include "toml/faults/text_testing.h"
#include "toml/tree/document_testing.h"

namespace quorin {
namespace {

// Runs small TOML texts through the grammar and assembly passes with one call to assemble, and
// compares what comes out with expected strings. Every test goes through read, which flattens the
// document into a dump and the reported fault into one line, so that a case needs only an input
// and a wanted string. The parameterized suites check trees, spans and faults in turn, with
// offsets counted in bytes from the start of the input. The plain tests after them build their
// texts in loops or by hand to reach the key length limit, deep nesting, malformed input and large
// documents.
struct Outcome {
  std::string tree;
  std::string fault;  // "" when none; "message @start..end" or "@none"
  bool grammar_fault = false;
};

// Offsets are half-open: in "a = 1\na = 2\n" the second key starts at byte 6, so the result is
// "duplicate key @6..7". A fault offered with std::nullopt, as the key length limit is, ends in
// "@none".
std::string describe(const std::optional<ConfigParseError>& fault) {
  if (!fault) return "";
  std::string out = fault->message() + " @";
  if (!fault->span()) return out + "none";
  return out + std::to_string(fault->span()->start) + ".." +
         std::to_string(fault->span()->end);
}

// Both passes as the reader runs them, the grammar's fault ranked first.
Outcome read(const std::string& text, bool with_spans = false) {
  const std::shared_ptr<const std::string> held = testing_support::share(text);
  FaultCollector grammar_faults(held);
  FaultCollector assembly_faults(held);
  // The default Keep::kEverything applies here, which the wanted trees depend on: under
  // Keep::kTables no array items or closed inline table entries would be left to dump.
  const Document document = assemble(text, grammar_faults, assembly_faults);
  Outcome outcome;
  // Asked before take() is called, so the answer cannot depend on what take() leaves in the
  // collector.
  outcome.grammar_fault = grammar_faults.has_fault();
  // The tree is dumped whether or not there was a fault; the tests of refused keys and headers
  // look at what was kept beside the fault. Only strings go into the Outcome, so nothing in it
  // refers to the document or the text once this returns.
  outcome.tree = dump(document, text, with_spans);
  std::optional<ConfigParseError> fault = grammar_faults.take();
  if (!fault) fault = assembly_faults.take();
  outcome.fault = describe(fault);
  return outcome;
}

// One struct serves all the parameterized suites: want is a tree dump for TreeTest and SpanTest,
// and a line in the form describe makes for FaultTest.
struct Case {
  // Becomes part of the test's name through case_name, so googletest needs it to be letters,
  // digits or underscores, and unique within one instantiation. RepeatedKey can stand in both
  // Duplicates and InlineTables because their prefixes differ.
  const char* name;
  std::string input;
  std::string want;
};

// googletest finds this overload by argument-dependent lookup and prints the case's name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string case_name(const testing::TestParamInfo<Case>& param) {
  return param.param.name;
}

// Documents the table rules accept, dumped without spans.
class TreeTest : public testing::TestWithParam<Case> {};

TEST_P(TreeTest, Builds) {
  // No spans are asked for, so these cases stay valid when only the layout of an input changes.
  const Outcome outcome = read(GetParam().input);
  EXPECT_EQ(outcome.fault, "");
  EXPECT_EQ(outcome.tree, GetParam().want);
}

// The word before a table's braces tells how it was made, and it can change. In
// ParentDefinedAfterChild, [a.b] first makes a as an implicit parent; [a] then finds it there, and
// open_table sets its origin to kHeader and keeps its entries, so the dump reads a=table with b
// ahead of y. The last array table of a text has no header after it and is placed by finish().
INSTANTIATE_TEST_SUITE_P(
    Assembly, TreeTest,
    testing::Values(
        Case{"Empty", "", "{}"},
        Case{"Scalars",
             "s = 'x'\ni = -12\nh = 0xff\nf = 1_0.5\nb = true\n"
             "d = 1979-05-27\n",
             "{s=str(x) i=int(-12) h=int16(ff) f=float(10.5) b=bool(true) "
             "d=datetime(1979-05-27)}"},
        Case{"QuotedKeysAreDecoded", "\"a\\u0062\" = 1\n'c d' = 2\n",
             "{ab=int(1) c d=int(2)}"},
        Case{"DottedKeysMakeTables", "a.b.c = 1\na.b.d = 2\na.e = 3\n",
             "{a=dotted{b=dotted{c=int(1) d=int(2)} e=int(3)}}"},
        Case{"HeaderMakesImplicitParents", "[a.b.c]\nx = 1\n",
             "{a=implicit{b=implicit{c=table{x=int(1)}}}}"},
        Case{"ParentDefinedAfterChild", "[a.b]\nx = 1\n[a]\ny = 2\n",
             "{a=table{b=table{x=int(1)} y=int(2)}}"},
        Case{"DottedKeyUnderHeader", "[t]\na.b = 1\n[t.c]\n",
             "{t=table{a=dotted{b=int(1)} c=table{}}}"},
        Case{"DottedKeyIntoImplicitParent", "[a.b.c]\n[a]\nb.x = 1\n",
             "{a=table{b=implicit{c=table{} x=int(1)}}}"},
        Case{"ArrayTablesAppend", "[[a]]\nx = 1\n[[a]]\nx = 2\n",
             "{a=[[table{x=int(1)} table{x=int(2)}]]}"},
        Case{"ArrayTableWalkUsesLastTable",
             "[[a]]\n[a.b]\nx = 1\n[[a]]\n[[a.c]]\n[[a.c]]\n",
             "{a=[[table{b=table{x=int(1)}} table{c=[[table{} table{}]]}]]}"},
        Case{"DottedKeyThroughArrayTable", "[[t.a]]\n[t]\na.b.x = 1\n",
             "{t=table{a=[[table{b=dotted{x=int(1)}}]]}}"},
        Case{"ArraysNest", "a = [1, [2, []], {x = 3}]\n",
             "{a=[int(1) [int(2) []] inline{x=int(3)}]}"},
        Case{"InlineDottedKeys", "x = {a.b = 1, a.c = 2, d = {e = 3}}\n",
             "{x=inline{a=inline{b=int(1) c=int(2)} d=inline{e=int(3)}}}"},
        Case{"InlineTablesInArrays", "x = [{a.b = 1}, {a.b = 2}]\n",
             "{x=[inline{a=inline{b=int(1)}} inline{a=inline{b=int(2)}}]}"},
        Case{"SameKeyInDifferentTables", "a = 1\n[t]\na = 2\n[u]\na = 3\n",
             "{a=int(1) t=table{a=int(2)} u=table{a=int(3)}}"},
        // The tree keeps a text's length against its span: texts shorter
        // than their span by a delimiter count, and texts that lost any
        // other count of bytes, come back whole.
        Case{"TextsOfEveryShortening",
             "a = \"\"\"\"\"\"\nb = \"\"\"\nx\"\"\"\nc = \"\"\"\r\nx\"\"\"\n"
             "d = '''x'''\ne = \"\"\"x \\\n   \"\"\"\nf = \"\"\"x\\\n\n  \n  "
             "\"\"\"\n"
             "g = \"\\t\"\nh = \"\\u00e9\\U0001F600\"\ni = 1_000_000\nj = "
             "0xf_f\n"
             "k = 0b1_0\nl = +1_0.0_1e1_0\nm = ''\nn = \"\"\n",
             "{a=str() b=str(x) c=str(x) d=str(x) e=str(x ) f=str(x) g=str(\t) "
             "h=str(\xC3\xA9\xF0\x9F\x98\x80) i=int(1000000) j=int16(ff) "
             "k=int2(10) l=float(+10.01e10) m=str() n=str()}"},
        Case{"KeysOfEveryShortening",
             "\"\\t\" = 1\n\"a\\u0062\\u0063\" = 2\n'' = 3\n"
             "[\"\\u00e9\\u00e9\\u00e9\\u00e9\"]\n\"\\\"\" = 5\n",
             "{\t=int(1) abc=int(2) =int(3) "
             "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9=table{\"=int(5)}}"}),
    case_name);

// Spans: scalars cover their literal, groups their brackets, header tables
// their header, tables that only a path made the key part that named them.
class SpanTest : public testing::TestWithParam<Case> {};

TEST_P(SpanTest, Covers) {
  const Outcome outcome = read(GetParam().input, true);
  EXPECT_EQ(outcome.fault, "");
  EXPECT_EQ(outcome.tree, GetParam().want);
}

// A key keeps the span of its first appearance while the value's span may move on. In
// ImplicitThenDefined, a stays @1..2 from [a.b], but its table takes the span of the later [a],
// 6..9. In ArrayOfTables, each item has its own header's span, while the array keeps that of the
// first header, 0..5.
INSTANTIATE_TEST_SUITE_P(
    Assembly, SpanTest,
    testing::Values(
        Case{"Root", "", "{}@0..0"},
        Case{"Scalars", "s = \"x\"\ni = 0x1f\nb = false\n",
             "{s@0..1=str(x)@4..7 i@8..9=int16(1f)@12..16 "
             "b@17..18=bool(false)@21..26}@0..0"},
        Case{"MultiWordScalar", "d = 1979-05-27 07:32:00\n",
             "{d@0..1=datetime(1979-05-27 07:32:00)@4..23}@0..0"},
        Case{"Groups", "a = [ 1 ]\nt = { k = 2 }\n",
             "{a@0..1=[int(1)@6..7]@4..9 "
             "t@10..11=inline{k@16..17=int(2)@20..21}@14..23}@0..0"},
        Case{"HeaderTable", "[ a . b ]\n",
             "{a@2..3=implicit{b@6..7=table{}@0..9}@2..3}@0..0"},
        Case{"DottedKeyTables", "x.y = 1\n",
             "{x@0..1=dotted{y@2..3=int(1)@6..7}@0..1}@0..0"},
        Case{"ImplicitThenDefined", "[a.b]\n[a]\n",
             "{a@1..2=table{b@3..4=table{}@0..5}@6..9}@0..0"},
        Case{"ArrayOfTables", "[[a]]\n[[ a ]]\n",
             "{a@2..3=[[table{}@0..5 table{}@6..13]]@0..5}@0..0"}),
    case_name);

// The first fault the assembly pass offers, on texts the grammar accepts.
class FaultTest : public testing::TestWithParam<Case> {};

TEST_P(FaultTest, Reports) {
  const Outcome outcome = read(GetParam().input);
  // read prefers the grammar's fault, so without this check a case could match a message that the
  // assembly pass never offered.
  EXPECT_FALSE(outcome.grammar_fault);
  EXPECT_EQ(outcome.fault, GetParam().want);
}

// The span is that of the one key part that conflicts, not the whole key. DottedKeyIntoHeaderTable
// stops at y (10..11), the table a header already defined, whereas DottedKeyEndsInArrayTable gets
// past a and is refused at its last part, x (14..15). The longer a.b.x in TreeTest's
// DottedKeyThroughArrayTable is accepted.
INSTANTIATE_TEST_SUITE_P(
    Duplicates, FaultTest,
    testing::Values(
        Case{"RepeatedKey", "lancedb_path = '/a'\nlancedb_path = '/b'\n",
             "duplicate key @20..32"},
        Case{"RepeatedQuotedKey", "a = 1\n\"a\" = 2\n", "duplicate key @6..9"},
        Case{"RepeatedDottedKey", "a.b = 1\na.b = 2\n", "duplicate key @10..11"},
        Case{"KeyOverDottedTable", "a.b = 1\na = 2\n", "duplicate key @8..9"},
        Case{"TableTwice", "[a]\n[a]\n", "duplicate key @5..6"},
        Case{"HeaderOnDottedTable", "a.b = 1\n[a]\n", "duplicate key @9..10"},
        Case{"HeaderOnInlineTable", "a = {}\n[a]\n", "duplicate key @8..9"},
        Case{"HeaderOnValue", "[t]\na = 1\n[t.a]\n", "duplicate key @13..14"},
        Case{"HeaderOnArrayOfTables", "[[a]]\n[a]\n", "duplicate key @7..8"},
        Case{"ArrayTableOnTable", "[a]\n[[a]]\n", "duplicate key @6..7"},
        Case{"ArrayTableOnValue", "a = []\n[[a]]\n", "duplicate key @9..10"},
        Case{"DottedKeyIntoHeaderTable", "[x.y]\n[x]\ny.z = 1\n",
             "duplicate key @10..11"},
        Case{"DottedKeyEndsInArrayTable", "[[t.a]]\n[t]\na.x = 1\n",
             "duplicate key @14..15"},
        Case{"SubTableOfArrayTableTwice", "[[a]]\n[a.b]\n[a.b]\n",
             "duplicate key @15..16"}),
    case_name);

// Here the span names the part whose value stands in the way, and the walk stops at the first such
// part. For [x.a.c] after x = {a.b = 1} that is x at 15..16, so a is never looked at, although it
// too lies inside the inline table.
INSTANTIATE_TEST_SUITE_P(
    CannotExtend, FaultTest,
    testing::Values(
        Case{"String", "v = 's'\nv.x = 1\n",
             "cannot extend value of type string with a dotted key @8..9"},
        Case{"Integer", "a.b = 1\na.b.c = 2\n",
             "cannot extend value of type integer with a dotted key @10..11"},
        Case{"Float", "v = 1.5\nv.x = 1\n",
             "cannot extend value of type float with a dotted key @8..9"},
        Case{"Boolean", "v = true\nv.x = 1\n",
             "cannot extend value of type boolean with a dotted key @9..10"},
        Case{"DateTime", "v = 07:32\nv.x = 1\n",
             "cannot extend value of type datetime with a dotted key @10..11"},
        Case{"Array", "x = [1]\n[x.y]\n",
             "cannot extend value of type array with a dotted key @9..10"},
        Case{"ArrayByDottedKey", "x = [{}]\nx.y = 1\n",
             "cannot extend value of type array with a dotted key @9..10"},
        Case{"InlineTable", "x = {}\nx.y = 1\n",
             "cannot extend value of type inline table with a dotted key "
             "@7..8"},
        Case{"InlineTableByHeader", "x = {a.b = 1}\n[x.a.c]\n",
             "cannot extend value of type inline table with a dotted key "
             "@15..16"},
        Case{"TableMadeInsideInline", "x = {a.b = 1}\nx.a.c = 1\n",
             "cannot extend value of type inline table with a dotted key "
             "@14..15"},
        Case{"ValueOnHeaderPath", "v = 1\n[v.x]\n",
             "cannot extend value of type integer with a dotted key @7..8"}),
    case_name);

// The same clash reads differently inside an inline table. A dotted key through a finished inline
// table is a "duplicate key" here, as in DottedThroughInlineValue, but "cannot extend" when it
// comes from a line of its own, as with x = {} and then x.y = 1. InsideArray shows that entries of
// neighbouring tables do not clash: only the second a within the second table is refused.
INSTANTIATE_TEST_SUITE_P(
    InlineTables, FaultTest,
    testing::Values(
        Case{"RepeatedKey", "x = {a = 1, a = 2}\n", "duplicate key @12..13"},
        Case{"RepeatedDottedKey", "x = {a.b = 1, a.b = 2}\n",
             "duplicate key @16..17"},
        Case{"DottedThroughValue", "x = {a = 1, a.b = 2}\n",
             "cannot extend value of type integer with a dotted key @12..13"},
        Case{"DottedThroughArray", "x = {a = [], a.b = 2}\n",
             "cannot extend value of type array with a dotted key @13..14"},
        Case{"DottedThroughInlineValue", "x = {a = {}, a.b = 2}\n",
             "duplicate key @13..14"},
        Case{"DottedThroughNestedInline", "x = {a.b = {c = 1}, a.b.d = 2}\n",
             "duplicate key @22..23"},
        Case{"KeyOverDottedTable", "x = {a.b = 1, a = 2}\n",
             "duplicate key @14..15"},
        Case{"InsideArray", "x = [{a = 1}, {a = 1, a = 2}]\n",
             "duplicate key @22..23"}),
    case_name);

// What the grammar pass made up for missing keys and values is reported at
// the place it stands for.
INSTANTIATE_TEST_SUITE_P(
    Placeholders, FaultTest,
    testing::Values(
        Case{"MissingValue", "lancedb_path =\n",
             "string values must be quoted, expected literal string @14..14"},
        Case{"MissingKey", "a = 1\n= 1\n",
             "unquoted keys cannot be empty, expected letters, numbers, `-`, "
             "`_` @6..6"},
        Case{"InlineKeyWithoutValue", "x = {a}\n",
             "invalid literal string, expected `'` @6..6"},
        Case{"InlineKeyAfterEquals", "x = {a = }\n",
             "invalid literal string, expected `'` @9..9"}),
    case_name);

// Faults come in the order the pass does its work: key, key length, value,
// then placing; an array table is placed only when its table completes.
INSTANTIATE_TEST_SUITE_P(
    Order, FaultTest,
    testing::Values(
        Case{"ValueBeforePlacing", "a = 1\na = 01\n",
             "unexpected leading zero, expected nothing @10..11"},
        Case{"ValueBeforeWalk", "a = 1\na.b = 01\n",
             "unexpected leading zero, expected nothing @12..13"},
        Case{"InnerEntryBeforeOuterKey", "a = 1\na = {b = 1, b = 2}\n",
             "duplicate key @18..19"},
        Case{"ArrayTableBodyBeforeHeader", "a = 1\n[[a]]\nb = 01\n",
             "unexpected leading zero, expected nothing @16..17"},
        Case{"ArrayTableHeaderAtEnd", "a = 1\n[[a]]\nb = 1\n",
             "duplicate key @8..9"},
        Case{"ArrayTableBeforeNextHeaderKey", "a = 1\n[[a]]\n[\xC3\xA9]\n",
             "duplicate key @8..9"},
        Case{"HeaderKeyBeforeWalk", "a = 1\n[a.\xC3\xA9]\n",
             "invalid unquoted key, expected letters, numbers, `-`, `_` "
             "@9..9"}),
    case_name);

// Gives parts one-letter parts joined by dots: 3 makes "k.k.k", and 80 makes 159 bytes. Equal
// parts do not clash, since each k lies in the table made by the one before it. A count of 0 still
// gives "k".
std::string dotted_key(std::size_t parts) {
  std::string key = "k";
  for (std::size_t i = 1; i < parts; ++i) key += ".k";
  return key;
}

// The limit is tested in two places, and the four forms cover both: pairs and inline entries are
// counted in end_key, headers and array-table headers in finish_header.
TEST(KeyLength, EightyPartsAndNoMore) {
  struct LengthCase {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing; the key
    // reaches them as an argument.
    std::string (*make)(const std::string& key);
  };
  const LengthCase forms[] = {
      {"pair", [](const std::string& key) { return key + " = 1\n"; }},
      {"header", [](const std::string& key) { return "[" + key + "]\n"; }},
      {"array table",
       [](const std::string& key) { return "[[" + key + "]]\n"; }},
      {"inline", [](const std::string& key) { return "x = {" + key + " = 1}\n"; }},
  };
  for (const LengthCase& form : forms) {
    SCOPED_TRACE(form.name);
    EXPECT_EQ(read(form.make(dotted_key(kMaxKeyParts))).fault, "");
    EXPECT_EQ(read(form.make(dotted_key(kMaxKeyParts + 1))).fault,
              "recursion limit @none");
  }
}

TEST(KeyLength, PartsAreDecodedFirst) {
  // The bad part is the 81st, so the limit could only be reported earlier
  // if the parts were counted before they were all decoded.
  const std::string key = dotted_key(kMaxKeyParts) + ".%";
  const std::string text = key + " = 1\n";
  // The key is 159 bytes plus ".%", 161 in all, so "%" sits at byte 160 and the wanted span is the
  // empty 160..160. Each part is decoded when its event arrives, while end_key counts them only
  // once the key is complete.
  EXPECT_EQ(read(text).fault,
            "invalid unquoted key, expected letters, numbers, `-`, `_` @" +
                std::to_string(key.size() - 1) + ".." +
                std::to_string(key.size() - 1));
  // And the limit comes before the faults of the value.
  EXPECT_EQ(read(dotted_key(kMaxKeyParts + 1) + " = 01\n").fault,
            "recursion limit @none");
}

TEST(KeyLength, RefusedKeyIsDropped) {
  // The value of a key past the limit is still read, but place() never hands it to the table
  // rules, so no table k is left behind. Had even the first part been placed, k = 2 would have
  // been refused as a duplicate.
  const Outcome outcome = read(dotted_key(kMaxKeyParts + 1) + " = 1\nk = 2\n");
  EXPECT_EQ(outcome.tree, "{k=int(2)}");
}

TEST(Nesting, DeepGroupsWithLongKeys) {
  // 80 inline tables deep, each entry under an 80-part key.
  const std::size_t depth = 80;
  std::string text = "x = ";
  // Each key stays on the shared parts stack until its value is placed, so at the innermost value
  // 80 times 80 parts, and x, are waiting at once. No fault may come of it, because the limit
  // counts from the start of each key and not from the bottom of the stack.
  for (std::size_t i = 0; i < depth; ++i) text += "{" + dotted_key(kMaxKeyParts) + " = ";
  text += "1";
  for (std::size_t i = 0; i < depth; ++i) text += "}";
  text += "\n";
  const Outcome outcome = read(text);
  EXPECT_EQ(outcome.fault, "");
  // Looks only for the innermost entry, which is enough to show that the value reached the last
  // part of the deepest key.
  EXPECT_NE(outcome.tree.find("k=int(1)"), std::string::npos);
}

TEST(Recovery, RunsOverMalformedText) {
  // Whatever the grammar pass had to skip or make up, the assembly pass
  // runs to the end over it and a fault is reported.
  const char* texts[] = {
      "[a\nx = 1\n",        "[[a]\nx = 1\n[[a]]\n", "[[a\n[a]\n",
      "x = {a\n",           "x = {a.b.\n",          "a = [1\n",
      "= 1\n",              "[\n",                  "]]\n",
      "a. = 1\n",           "x = {a = 1 b = 2}\n",  "x = {= 1, [2], {3}}\n",
      "a = ]\n",            "x = {a [1]}\n",        "a b\n[t] x\n",
      "x = {a = 1,, b}\n",  "[a.]\nb = 1\n",        "a = {b = [}\n",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    // The wording is left open, since either pass may be the one to report. Getting here at all
    // shows that finish() coped with whatever groups, keys or headers the text left open, and that
    // the tree could still be dumped.
    EXPECT_NE(read(text).fault, "");
  }
}

TEST(Recovery, RefusedHeaderKeepsItsBodyAway) {
  const Outcome outcome = read("[a]\nx = 1\n[a]\nx = 2\ny.z = 3\n");
  EXPECT_EQ(outcome.fault, "duplicate key @11..12");
  // The fault alone would not show where the body went. If the lines after the second [a] still
  // landed in a, x = 2 would be refused there and leave no trace, but y.z = 3 would add a table y
  // to the dump.
  EXPECT_EQ(outcome.tree, "{a=table{x=int(1)}}");
}

TEST(Scale, ManyKeysAndTables) {
  std::string text;
  for (int t = 0; t < 2000; ++t) {
    text += "[t" + std::to_string(t) + "]\n";
    // The same twenty names come back in each of the 2000 tables, so a lookup that mixed up tables
    // would offer a duplicate long before the end.
    for (int k = 0; k < 20; ++k) text += "k" + std::to_string(k) + " = 1\n";
  }
  // Repeats the very first header, which has to be found again among 2000 top-level keys.
  text += "[t0]\n";
  const Outcome outcome = read(text);
  // The text ends in "[t0]" and a line break, five bytes, so t0 begins four bytes before the end
  // and stops two before it. Any fault offered earlier would give another span.
  EXPECT_EQ(outcome.fault, "duplicate key @" + std::to_string(text.size() - 4) +
                               ".." + std::to_string(text.size() - 2));
}

}  // namespace
}  // namespace quorin
