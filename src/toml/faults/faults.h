// SPDX-License-Identifier: Apache-2.0
// The vocabulary of the TOML reader's faults. Every check of the grammar
// pass, the date-time reader and the assembly pass hands over a SyntaxFault:
// one FaultKind, which names a fixed description with its fixed list of
// expected items (kept in one table in faults.cc), and a position. Keeping
// the texts in a table makes a fault two words wide, so the passes can offer
// thousands of faults for the price of comparisons; only the first is ever
// turned into text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "toml/faults/span.h"

namespace quorin {

struct ExpectedItem {
  enum class Kind : std::uint8_t { kLiteral, kDescription };
  Kind kind;
  std::string_view text;
};

// Keep in sync with kFaultTexts in faults.cc.
enum class FaultKind : std::uint8_t {
  // Grammar pass. The inline-table faults name the state of the open
  // table they are offered in (InlineState, inline_table_steps.h).
  kInvalidKeyValuePair,
  kMissingTableOpen,
  kKeyWithNoValue,
  kMissingValueForKey,
  kUnclosedTable,
  kUnclosedArrayTable,        // expected "]]"
  kUnclosedArrayTableSingle,  // expected "]": a lone "]" closed it
  kUnexpectedKeyOrValue,
  kExtraEquals,
  kMissingArrayOpening,
  kMissingInlineTableOpening,
  kMissingCommaInArray,
  kExtraCommaInArray,
  kEqualsInArray,
  kUnclosedArray,
  kExtraCommaInInlineTableKey,     // InlineState::kKey
  kExtraCommaInInlineTableEquals,  // InlineState::kAfterKey
  kExtraCommaInInlineTableValue,   // InlineState::kAfterEquals
  kExtraAssignmentValue,           // InlineState::kAfterEquals
  kExtraAssignmentComma,           // InlineState::kAfterValue
  kMissingAssignment,
  kMissingCommaInInlineTable,
  kMissingKeyForElementKey,        // InlineState::kKey
  kMissingKeyForElementComma,      // InlineState::kAfterValue
  kInvalidInlineElementKey,        // InlineState::kKey
  kInvalidInlineElementEquals,     // InlineState::kAfterKey
  kInvalidInlineElementComma,      // InlineState::kAfterValue
  kUnclosedInlineTable,
  kRecursionDepth,
  kInvalidCommentCharacter,
  kLoneCarriageReturn,  // also raised inside multi-line strings

  // Date-time reader: the description already holds the expectation, so
  // none of these has an expected list.
  kDateTimeExpectedYearOrHour,
  kDateExpectedMonth,
  kDateExpectedDash,
  kDateExpectedDay,
  kDateYearDigits,
  kDateMonthDigits,
  kDateDayDigits,
  kDateMonthRange,
  kDateDayRange28,
  kDateDayRange29,
  kDateDayRange30,
  kDateDayRange31,
  kDateTimeExpectedT,
  kTimeExpectedHour,
  kTimeExpectedColon,
  kTimeExpectedMinute,
  kTimeExpectedSecond,
  kTimeExpectedNanosecond,
  kTimeHourDigits,
  kTimeMinuteDigits,
  kTimeSecondDigits,
  kTimeHourRange,
  kTimeMinuteRange,
  kTimeSecondRange,
  kOffsetExpectedHour,
  kOffsetExpectedColon,
  kOffsetExpectedMinute,
  kOffsetHourDigits,
  kOffsetMinuteDigits,
  kOffsetHourRange,
  kOffsetMinuteRange,
  kOffsetExpectedStart,
  kInvalidDateTime,

  // Assembly pass: keys.
  kEmptyUnquotedKey,
  kInvalidUnquotedKey,
  kMultilineBasicKey,
  kMultilineLiteralKey,
  // Strings.
  kBasicStringUnclosed,
  kBasicStringBadBytes,
  kLiteralStringUnclosed,  // also the inline-table placeholder value
  kLiteralStringBadByte,
  kMultilineBasicUnclosed,
  kMultilineBasicLineEnding,
  kMultilineBasicBadBytes,
  kMultilineLiteralUnclosed,
  kMultilineLiteralBadByte,
  kMissingEscapedValue,
  kTooFewUnicodeDigits,
  kInvalidUnicodeValue,
  // Unquoted scalars.
  kUnquotedString,
  kMissingOpeningQuoteTripleSingle,
  kMissingOpeningQuoteTripleDouble,
  kMissingOpeningQuoteDouble,
  kMissingOpeningQuoteSingle,
  kInvalidBooleanTrue,
  kInvalidBooleanFalse,
  kInvalidFloatInf,
  kInvalidFloatNan,
  kInvalidFloatLeftover,
  kInvalidMantissa,
  kInvalidFraction,
  kInvalidExponent,
  kLeadingZero,
  kMisplacedUnderscore,
  kRedundantSign,
  kSignedRadix,
  kRadixUppercaseHex,
  kRadixUppercaseOctal,
  kRadixUppercaseBinary,
  kRedundantPrefix,
  kUnexpectedSign,
  kInvalidHexNumber,
  kInvalidOctalNumber,
  kInvalidBinaryNumber,
  kInvalidPrefixedDecimal,
  // Tables.
  kExtendInlineTable,
  kExtendArray,
  kExtendString,
  kExtendInteger,
  kExtendFloat,
  kExtendBoolean,
  kExtendDateTime,
  kDuplicateKey,
  kKeyRecursionLimit,
  // Outside the passes: read_toml on the text as a whole, and the record
  // mapping on the numbers it converts.
  kTextTooLarge,
  kIntegerOverflowed,
  kFloatOverflowed,

  kCount  // not a fault
};

// The fixed text of a fault kind.
std::string_view fault_description(FaultKind kind);
// Absent (nullopt) and empty are different: an empty list renders as
// ", expected nothing".
std::optional<std::span<const ExpectedItem>> fault_expected(FaultKind kind);

// The record mapping's texts that name what it found or missed:
// "invalid type: FOUND, expected a string" and "missing field `KEY`".
std::string invalid_type_text(std::string_view found);
std::string missing_field_text(std::string_view key);

// What a check of the TOML reader hands over.
struct SyntaxFault {
  FaultKind kind;
  std::optional<Span> position;

  std::string_view description() const { return fault_description(kind); }
  std::optional<std::span<const ExpectedItem>> expected() const {
    return fault_expected(kind);
  }
};

}  // namespace quorin
