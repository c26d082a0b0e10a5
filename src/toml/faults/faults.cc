// SPDX-License-Identifier: Apache-2.0
#include "toml/faults/faults.h"

#include <array>

namespace quorin {
namespace {

using Kind = ExpectedItem::Kind;

// An item to be shown as exact text: compose_fault_message puts it in backticks, so L("=") comes
// out as `=`. The one exception is L("\n"), which it prints as the word newline. The item keeps
// only a view, so the argument must outlive it; the string literals passed here last for the whole
// program.
constexpr ExpectedItem L(std::string_view text) { return {Kind::kLiteral, text}; }
// An item to be shown in plain words, without backticks: D("value") prints as value, which keeps
// it distinct from text to be typed exactly.
constexpr ExpectedItem D(std::string_view text) { return {Kind::kDescription, text}; }

// The expected lists that faults share.
constexpr ExpectedItem kKey[] = {D("key")};
// Shared by the rows for a stray comma or `=` where a value should stand: kExtraCommaInArray,
// kExtraCommaInInlineTableValue and kExtraAssignmentValue. Rows hold spans into these arrays, so
// the arrays need static storage, which namespace scope gives them.
constexpr ExpectedItem kValue[] = {D("value")};
// Faults with different descriptions can end the same way through this list: "key with no value,
// expected `=`" and "missing value for key, expected `=`".
constexpr ExpectedItem kEquals[] = {L("=")};
constexpr ExpectedItem kComma[] = {L(",")};
constexpr ExpectedItem kOpenBracket[] = {L("[")};
constexpr ExpectedItem kOpenBrace[] = {L("{")};
constexpr ExpectedItem kCloseBracket[] = {L("]")};
// One item of two characters, printed as `]]`. Two L("]") items would print as `]`, `]` instead.
constexpr ExpectedItem kCloseBrackets[] = {L("]]")};
constexpr ExpectedItem kCloseBrace[] = {L("}")};
// Items print in array order, joined by commas and with no "or", so kUnexpectedKeyOrValue reads
// "unexpected key or value, expected newline, `#`". Reordering a list changes the message.
constexpr ExpectedItem kLineEnd[] = {L("\n"), L("#")};
constexpr ExpectedItem kValueOrClose[] = {D("value"), L("]")};
constexpr ExpectedItem kNewline[] = {L("\n")};
constexpr ExpectedItem kPrintable[] = {D("printable characters")};
constexpr ExpectedItem kUnquotedKeyBytes[] = {D("letters"), D("numbers"), L("-"),
                                              L("_")};
constexpr ExpectedItem kSingleLineKeys[] = {D("basic string"),
                                            D("literal string")};
constexpr ExpectedItem kDoubleQuote[] = {L("\"")};
constexpr ExpectedItem kSingleQuote[] = {L("'")};
constexpr ExpectedItem kBasicContent[] = {
    D("non-double-quote visible characters"), L("\\")};
constexpr ExpectedItem kLiteralContent[] = {
    D("non-single-quote visible characters")};
// Here the backslash comes first, the reverse of kBasicContent, so the message ends in ", expected
// `\`, characters".
constexpr ExpectedItem kMultilineBasicContent[] = {L("\\"), D("characters")};
constexpr ExpectedItem kMultilineLiteralContent[] = {
    D("non-single-quote characters")};
// The characters offered as what may follow a backslash, listed without it. L("n") is the letter n
// and prints as `n`; only a real line feed, as in kNewline, turns into the word newline.
constexpr ExpectedItem kEscapes[] = {L("b"),  L("e"), L("f"), L("n"),
                                     L("r"),  L("t"), L("\\"), L("\""),
                                     L("x"),  L("u"), L("U")};
constexpr ExpectedItem kUnicode[] = {D("unicode hexadecimal value")};
constexpr ExpectedItem kLiteralString[] = {D("literal string")};
constexpr ExpectedItem kTripleSingle[] = {L("'''")};
constexpr ExpectedItem kTripleDouble[] = {L("\"\"\"")};
constexpr ExpectedItem kTrue[] = {L("true")};
constexpr ExpectedItem kFalse[] = {L("false")};
constexpr ExpectedItem kInf[] = {L("inf")};
constexpr ExpectedItem kNan[] = {L("nan")};
constexpr ExpectedItem kDigits[] = {D("digits")};
constexpr ExpectedItem kHexPrefix[] = {L("0x")};
constexpr ExpectedItem kOctalPrefix[] = {L("0o")};
constexpr ExpectedItem kBinaryPrefix[] = {L("0b")};

// One row of kFaultTexts. A row owns nothing: its view and span point at string literals and at
// the arrays above, which lets the whole table be built at compile time.
struct FaultText {
  FaultKind kind;  // checked against the row's index below
  std::string_view description;
  // Keeps "no list" apart from "empty list". Absent and Empty both store a zero-length span, so
  // without this flag fault_expected could not tell them apart.
  bool has_expected;
  std::span<const ExpectedItem> expected;
};

// For a fault whose description says it all. compose_fault_message stops after it, so
// kRecursionDepth gets no ", expected" part.
constexpr FaultText Absent(FaultKind kind, std::string_view description) {
  return {kind, description, false, {}};
}
// For a fault whose message still carries an expectation though no item is listed: kExtraEquals
// reads "extra `=`, expected nothing".
constexpr FaultText Empty(FaultKind kind, std::string_view description) {
  return {kind, description, true, {}};
}
// For a fault with items to list. The array passed in converts to a span that takes its length
// from the array type, so adding an item to a list needs no change in the rows. The array must
// have static storage, since the row keeps only the span.
constexpr FaultText With(FaultKind kind, std::string_view description,
                         std::span<const ExpectedItem> expected) {
  return {kind, description, true, expected};
}

using F = FaultKind;

// Keep in sync with FaultKind in faults.h.
constexpr FaultText kFaultTexts[] = {
    With(F::kInvalidKeyValuePair, "invalid key-value pair", kKey),
    With(F::kMissingTableOpen, "missing table open", kOpenBracket),
    With(F::kKeyWithNoValue, "key with no value", kEquals),
    With(F::kMissingValueForKey, "missing value for key", kEquals),
    With(F::kUnclosedTable, "unclosed table", kCloseBracket),
    With(F::kUnclosedArrayTable, "unclosed array table", kCloseBrackets),
    With(F::kUnclosedArrayTableSingle, "unclosed array table", kCloseBracket),
    With(F::kUnexpectedKeyOrValue, "unexpected key or value", kLineEnd),
    Empty(F::kExtraEquals, "extra `=`"),
    With(F::kMissingArrayOpening, "missing array opening", kOpenBracket),
    With(F::kMissingInlineTableOpening, "missing inline table opening",
         kOpenBrace),
    With(F::kMissingCommaInArray, "missing comma between array elements",
         kComma),
    With(F::kExtraCommaInArray, "extra comma in array", kValue),
    With(F::kEqualsInArray, "unexpected `=` in array", kValueOrClose),
    With(F::kUnclosedArray, "unclosed array", kCloseBracket),
    With(F::kExtraCommaInInlineTableKey, "extra comma in inline table", kKey),
    With(F::kExtraCommaInInlineTableEquals, "extra comma in inline table",
         kEquals),
    With(F::kExtraCommaInInlineTableValue, "extra comma in inline table",
         kValue),
    With(F::kExtraAssignmentValue, "extra assignment between key-value pairs",
         kValue),
    With(F::kExtraAssignmentComma, "extra assignment between key-value pairs",
         kComma),
    With(F::kMissingAssignment, "missing assignment between key-value pairs",
         kEquals),
    With(F::kMissingCommaInInlineTable, "missing comma between key-value pairs",
         kComma),
    With(F::kMissingKeyForElementKey, "missing key for inline table element",
         kKey),
    With(F::kMissingKeyForElementComma, "missing key for inline table element",
         kComma),
    With(F::kInvalidInlineElementKey, "invalid inline table element", kKey),
    With(F::kInvalidInlineElementEquals, "invalid inline table element",
         kEquals),
    With(F::kInvalidInlineElementComma, "invalid inline table element", kComma),
    With(F::kUnclosedInlineTable, "unclosed inline table", kCloseBrace),
    Absent(F::kRecursionDepth,
           "cannot recurse further; max recursion depth met"),
    With(F::kInvalidCommentCharacter, "invalid comment character", kPrintable),
    With(F::kLoneCarriageReturn, "carriage return must be followed by newline",
         kNewline),

    Absent(F::kDateTimeExpectedYearOrHour,
           "invalid datetime, expected year or hour"),
    Absent(F::kDateExpectedMonth, "invalid date, expected month"),
    Absent(F::kDateExpectedDash, "invalid date, expected `-` (MM-DD)"),
    Absent(F::kDateExpectedDay, "invalid date, expected day"),
    Absent(F::kDateYearDigits,
           "invalid date, expected a four-digit year (YYYY)"),
    Absent(F::kDateMonthDigits, "invalid date, expected a two-digit month (MM)"),
    Absent(F::kDateDayDigits, "invalid date, expected a two-digit day (DD)"),
    Absent(F::kDateMonthRange, "invalid date, expected month between 01 and 12"),
    Absent(F::kDateDayRange28, "invalid date, expected day between 01 and 28"),
    Absent(F::kDateDayRange29, "invalid date, expected day between 01 and 29"),
    Absent(F::kDateDayRange30, "invalid date, expected day between 01 and 30"),
    Absent(F::kDateDayRange31, "invalid date, expected day between 01 and 31"),
    Absent(F::kDateTimeExpectedT,
           "invalid date-time, expected `T` between date and time"),
    Absent(F::kTimeExpectedHour, "invalid time, expected hour"),
    Absent(F::kTimeExpectedColon, "invalid time, expected `:` (HH:MM)"),
    Absent(F::kTimeExpectedMinute, "invalid time, expected minute"),
    Absent(F::kTimeExpectedSecond, "invalid time, expected second"),
    Absent(F::kTimeExpectedNanosecond, "invalid time, expected nanosecond"),
    Absent(F::kTimeHourDigits, "invalid time, expected a two-digit hour (HH)"),
    Absent(F::kTimeMinuteDigits,
           "invalid time, expected a two-digit minute (MM)"),
    Absent(F::kTimeSecondDigits,
           "invalid time, expected a two-digit second (SS)"),
    Absent(F::kTimeHourRange, "invalid time, expected hour between 00 and 23"),
    Absent(F::kTimeMinuteRange,
           "invalid time, expected minute between 00 and 59"),
    Absent(F::kTimeSecondRange,
           "invalid time, expected second between 00 and 60"),
    Absent(F::kOffsetExpectedHour, "invalid offset, expected hour"),
    Absent(F::kOffsetExpectedColon, "invalid offset, expected `:` (HH:MM)"),
    Absent(F::kOffsetExpectedMinute, "invalid offset, expected minute"),
    Absent(F::kOffsetHourDigits,
           "invalid offset, expected a two-digit hour (HH)"),
    Absent(F::kOffsetMinuteDigits,
           "invalid offset, expected a two-digit minute (MM)"),
    Absent(F::kOffsetHourRange,
           "invalid offset, expected hours between 00 and 23"),
    Absent(F::kOffsetMinuteRange,
           "invalid offset, expected minutes between 00 and 59"),
    Absent(F::kOffsetExpectedStart,
           "invalid offset, expected `Z`, +OFFSET, -OFFSET"),
    Absent(F::kInvalidDateTime, "invalid datetime"),

    With(F::kEmptyUnquotedKey, "unquoted keys cannot be empty",
         kUnquotedKeyBytes),
    With(F::kInvalidUnquotedKey, "invalid unquoted key", kUnquotedKeyBytes),
    With(F::kMultilineBasicKey, "keys cannot be multi-line basic strings",
         kSingleLineKeys),
    With(F::kMultilineLiteralKey, "keys cannot be multi-line literal strings",
         kSingleLineKeys),
    With(F::kBasicStringUnclosed, "invalid basic string", kDoubleQuote),
    With(F::kBasicStringBadBytes, "invalid basic string", kBasicContent),
    With(F::kLiteralStringUnclosed, "invalid literal string", kSingleQuote),
    With(F::kLiteralStringBadByte, "invalid literal string", kLiteralContent),
    With(F::kMultilineBasicUnclosed, "invalid multi-line basic string",
         kDoubleQuote),
    With(F::kMultilineBasicLineEnding, "invalid multi-line basic string",
         kNewline),
    With(F::kMultilineBasicBadBytes, "invalid multi-line basic string",
         kMultilineBasicContent),
    With(F::kMultilineLiteralUnclosed, "invalid multi-line literal string",
         kSingleQuote),
    With(F::kMultilineLiteralBadByte, "invalid multi-line literal string",
         kMultilineLiteralContent),
    With(F::kMissingEscapedValue, "missing escaped value", kEscapes),
    With(F::kTooFewUnicodeDigits, "too few unicode value digits", kUnicode),
    With(F::kInvalidUnicodeValue, "invalid value", kUnicode),

    With(F::kUnquotedString, "string values must be quoted", kLiteralString),
    With(F::kMissingOpeningQuoteTripleSingle, "missing opening quote",
         kTripleSingle),
    With(F::kMissingOpeningQuoteTripleDouble, "missing opening quote",
         kTripleDouble),
    With(F::kMissingOpeningQuoteDouble, "missing opening quote", kDoubleQuote),
    With(F::kMissingOpeningQuoteSingle, "missing opening quote", kSingleQuote),
    With(F::kInvalidBooleanTrue, "invalid boolean", kTrue),
    With(F::kInvalidBooleanFalse, "invalid boolean", kFalse),
    With(F::kInvalidFloatInf, "invalid float", kInf),
    With(F::kInvalidFloatNan, "invalid float", kNan),
    Empty(F::kInvalidFloatLeftover, "invalid float"),
    With(F::kInvalidMantissa, "invalid mantissa", kDigits),
    With(F::kInvalidFraction, "invalid fraction", kDigits),
    With(F::kInvalidExponent, "invalid exponent", kDigits),
    Empty(F::kLeadingZero, "unexpected leading zero"),
    Empty(F::kMisplacedUnderscore, "`_` may only go between digits"),
    Empty(F::kRedundantSign, "redundant numeric sign"),
    Empty(F::kSignedRadix, "integers with a radix cannot be signed"),
    With(F::kRadixUppercaseHex, "radix must be lowercase", kHexPrefix),
    With(F::kRadixUppercaseOctal, "radix must be lowercase", kOctalPrefix),
    With(F::kRadixUppercaseBinary, "radix must be lowercase", kBinaryPrefix),
    Empty(F::kRedundantPrefix, "redundant integer number prefix"),
    Empty(F::kUnexpectedSign, "unexpected sign"),
    Absent(F::kInvalidHexNumber, "invalid hexadecimal number"),
    Absent(F::kInvalidOctalNumber, "invalid octal number"),
    Absent(F::kInvalidBinaryNumber, "invalid binary number"),
    Absent(F::kInvalidPrefixedDecimal, "invalid integer number"),

    Absent(F::kExtendInlineTable,
           "cannot extend value of type inline table with a dotted key"),
    Absent(F::kExtendArray,
           "cannot extend value of type array with a dotted key"),
    Absent(F::kExtendString,
           "cannot extend value of type string with a dotted key"),
    Absent(F::kExtendInteger,
           "cannot extend value of type integer with a dotted key"),
    Absent(F::kExtendFloat,
           "cannot extend value of type float with a dotted key"),
    Absent(F::kExtendBoolean,
           "cannot extend value of type boolean with a dotted key"),
    Absent(F::kExtendDateTime,
           "cannot extend value of type datetime with a dotted key"),
    Absent(F::kDuplicateKey, "duplicate key"),
    Absent(F::kKeyRecursionLimit, "recursion limit"),

    Absent(F::kTextTooLarge, "configuration text exceeds 4 GiB"),
    Absent(F::kIntegerOverflowed, "integer number overflowed"),
    Absent(F::kFloatOverflowed, "floating-point number overflowed"),
};

// kFaultTexts has no written size, so its length is the number of rows, while kCount stands last
// in FaultKind and so equals the number of kinds before it. This check catches what rows_in_order
// cannot: with the final kFloatOverflowed row left out, each remaining row would still sit at its
// own index, but the table would be one short.
static_assert(std::size(kFaultTexts) == static_cast<std::size_t>(F::kCount),
              "one text per fault kind");

// Tells whether each row sits at the index equal to its kind's value, which the lookups below rely
// on. With the first two rows swapped, index 0 would hold kMissingTableOpen, whose value is 1, and
// the result is false. It has to be constexpr for the static_assert to run it during the build.
constexpr bool rows_in_order() {
  for (std::size_t i = 0; i < std::size(kFaultTexts); ++i) {
    if (static_cast<std::size_t>(kFaultTexts[i].kind) != i) return false;
  }
  return true;
}
// The length check misses this case, since swapping two rows leaves the count as it was. With both
// checks met, kFaultTexts[k] describes kind k for each k below kCount, so a new kind needs its row
// at the matching place before the code builds.
static_assert(rows_in_order(), "kFaultTexts rows follow FaultKind order");

}  // namespace

// A plain array index, with no search and no bounds check: kind must be a real fault, since kCount
// would index one past the last row. The view returned points at a string literal, so callers may
// keep it without copying the text.
std::string_view fault_description(FaultKind kind) {
  return kFaultTexts[static_cast<std::size_t>(kind)].description;
}

// Has the same precondition on kind as fault_description. The span returned points into the static
// lists above, so it stays valid for the whole run.
std::optional<std::span<const ExpectedItem>> fault_expected(FaultKind kind) {
  const FaultText& row = kFaultTexts[static_cast<std::size_t>(kind)];
  // Must come before the span is returned: an Absent row's span is empty too, and passing it on
  // would make "duplicate key" read "duplicate key, expected nothing".
  if (!row.has_expected) return std::nullopt;
  return row.expected;
}

// Composed at run time because it contains the caller's word, which a fixed table row cannot hold:
// "integer" gives "invalid type: integer, expected a string". The word goes in as it is, so an
// empty one leaves "invalid type: , expected a string".
std::string invalid_type_text(std::string_view found) {
  std::string text = "invalid type: ";
  text += found;
  text += ", expected a string";
  return text;
}

// Puts the key between backticks unchanged: "name" gives "missing field `name`", and an empty key
// leaves two backticks side by side.
std::string missing_field_text(std::string_view key) {
  std::string text = "missing field `";
  text += key;
  text += '`';
  return text;
}

}  // namespace quorin
