// SPDX-License-Identifier: Apache-2.0
#include "toml/values/scalars.h"

#include <gtest/gtest.h>

#include "toml/faults/fault_testing.h"
#include "toml/values/convert.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quorin {
namespace {

using testing_support::expect_first_fault;
using testing_support::Fault;

// Scalars sit at this offset in an imagined whole text, so every expected
// position below proves the shift from scalar to text offsets.
constexpr std::size_t kBase = 50;

struct Case {
  std::string name;
  std::string input;
  ValueKind kind;
  std::string text;  // decoded
  std::uint8_t radix;
  std::optional<Fault> fault;  // the first one offered
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name << " [" << c.input << "]";
}

using F = FaultKind;
using K = ValueKind;

Fault on(F kind, std::size_t start, std::size_t end) { return {kind, start, end}; }
Fault at(F kind, std::size_t offset) { return {kind, offset, offset}; }

const Case kAccepted[] = {
    {"zero", "0", K::kInteger, "0", 10, {}},
    {"minus_zero", "-0", K::kInteger, "-0", 10, {}},
    {"plus_zero", "+0", K::kInteger, "+0", 10, {}},
    {"negative", "-17", K::kInteger, "-17", 10, {}},
    {"underscores", "1_000", K::kInteger, "1000", 10, {}},
    {"hex", "0xDEAD_beef", K::kInteger, "DEADbeef", 16, {}},
    {"octal", "0o755", K::kInteger, "755", 8, {}},
    {"binary", "0b1010", K::kInteger, "1010", 2, {}},
    {"signed_underscores", "-1_2", K::kInteger, "-12", 10, {}},
    {"octal_underscores", "0o7_5_5", K::kInteger, "755", 8, {}},
    {"hex_leading_zeros", "0x00_0F", K::kInteger, "000F", 16, {}},
    {"float_underscores_in_fraction", "1_000.000_1", K::kFloat, "1000.0001",
     10, {}},
    {"float_exponent_underscores", "1e1_0", K::kFloat, "1e10", 10, {}},
    // The record mapping refuses these; no fault of their own here.
    {"prefix_without_digits", "0x", K::kInteger, "", 16, {}},
    {"non_ascii_digit", "1_0\xD9\xA0", K::kInteger, "10\xD9\xA0", 10, {}},
    {"float_plus_zero", "+0.0", K::kFloat, "+0.0", 10, {}},
    {"float_half", "0.5", K::kFloat, "0.5", 10, {}},
    {"float_exponent", "1e5", K::kFloat, "1e5", 10, {}},
    {"float_capital_exponent", "6.626E-34", K::kFloat, "6.626E-34", 10, {}},
    {"float_zero_exponent", "0e0", K::kFloat, "0e0", 10, {}},
    {"float_leading_zeros_after_point", "1.001e007", K::kFloat, "1.001e007",
     10, {}},
    {"float_underscores", "+1_0.5e+0_3", K::kFloat, "+10.5e+03", 10, {}},
    {"inf", "inf", K::kFloat, "inf", 10, {}},
    {"plus_inf", "+inf", K::kFloat, "+inf", 10, {}},
    {"minus_inf", "-inf", K::kFloat, "-inf", 10, {}},
    {"nan", "nan", K::kFloat, "nan", 10, {}},
    {"minus_nan", "-nan", K::kFloat, "-nan", 10, {}},
};

const Case kRefused[] = {
    // Not a value at all.
    {"placeholder", "", K::kString, "", 10, at(F::kUnquotedString, 0)},
    {"path", "/srv/db", K::kString, "/srv/db", 10,
     on(F::kUnquotedString, 0, 7)},
    {"two_words", "my data", K::kString, "my data", 10,
     on(F::kUnquotedString, 0, 7)},
    {"two_numbers", "1 2", K::kString, "1 2", 10, on(F::kUnquotedString, 0, 3)},
    {"float_then_word", "0.5 x", K::kString, "0.5 x", 10,
     on(F::kUnquotedString, 0, 5)},
    {"digits_then_letters", "12abc", K::kString, "12abc", 10,
     on(F::kUnquotedString, 0, 5)},
    {"lone_sign", "+", K::kString, "+", 10, on(F::kUnquotedString, 0, 1)},
    {"sign_then_word", "-x", K::kString, "-x", 10,
     on(F::kUnquotedString, 0, 2)},
    {"ends_in_double_quote", "abc\"", K::kString, "abc\"", 10,
     at(F::kMissingOpeningQuoteDouble, 0)},
    {"ends_in_single_quote", "abc'", K::kString, "abc'", 10,
     at(F::kMissingOpeningQuoteSingle, 0)},
    {"ends_in_three_double_quotes", "abc\"\"\"", K::kString, "abc\"\"\"", 10,
     at(F::kMissingOpeningQuoteTripleDouble, 0)},
    {"ends_in_three_single_quotes", "abc'''", K::kString, "abc'''", 10,
     at(F::kMissingOpeningQuoteTripleSingle, 0)},

    // Words.
    {"capital_true", "True", K::kBoolean, "true", 10,
     on(F::kInvalidBooleanTrue, 0, 4)},
    {"short_false", "fals", K::kBoolean, "false", 10,
     on(F::kInvalidBooleanFalse, 0, 4)},
    {"capital_inf", "Inf", K::kFloat, "inf", 10, on(F::kInvalidFloatInf, 0, 3)},
    {"capital_nan", "NaN", K::kFloat, "nan", 10, on(F::kInvalidFloatNan, 0, 3)},
    // Only the text after the sign is refused.
    {"signed_capital_inf", "+Inf", K::kFloat, "+inf", 10,
     on(F::kInvalidFloatInf, 1, 4)},
    {"signed_bad_nan", "-nAn", K::kFloat, "-nan", 10,
     on(F::kInvalidFloatNan, 1, 4)},
    {"two_words_starting_like_true", "true x", K::kString, "true x", 10,
     on(F::kUnquotedString, 0, 6)},

    // Decimal integers.
    {"leading_zero", "01", K::kInteger, "01", 10, on(F::kLeadingZero, 0, 1)},
    {"double_zero", "00", K::kInteger, "00", 10, on(F::kLeadingZero, 0, 1)},
    {"signed_leading_zero", "+01", K::kInteger, "+01", 10,
     on(F::kLeadingZero, 1, 2)},
    {"leading_zero_before_underscore", "0_", K::kInteger, "0", 10,
     on(F::kLeadingZero, 0, 1)},
    {"double_underscore", "1__0", K::kInteger, "10", 10,
     on(F::kMisplacedUnderscore, 1, 2)},
    {"leading_underscore", "_1", K::kInteger, "1", 10,
     on(F::kMisplacedUnderscore, 0, 1)},
    {"trailing_underscore", "1_", K::kInteger, "1", 10,
     on(F::kMisplacedUnderscore, 1, 2)},
    {"underscore_after_sign", "+_1", K::kInteger, "+1", 10,
     on(F::kMisplacedUnderscore, 1, 2)},
    {"redundant_sign", "+-1", K::kInteger, "+-1", 10,
     on(F::kRedundantSign, 1, 2)},

    // Floats: one walk over mantissa, fraction, exponent, leftover, and the
    // underscores last.
    {"no_mantissa", ".5", K::kFloat, ".5", 10, at(F::kInvalidMantissa, 0)},
    {"signed_no_mantissa", "-.5", K::kFloat, "-.5", 10,
     at(F::kInvalidMantissa, 1)},
    {"no_fraction", "1.", K::kFloat, "1.", 10, at(F::kInvalidFraction, 2)},
    {"no_fraction_before_exponent", "1.e5", K::kFloat, "1.e5", 10,
     at(F::kInvalidFraction, 2)},
    {"no_exponent", "1e", K::kFloat, "1e", 10, at(F::kInvalidExponent, 2)},
    {"signed_no_exponent", "1e+", K::kFloat, "1e+", 10,
     at(F::kInvalidExponent, 3)},
    {"mantissa_leading_zero", "01.5", K::kFloat, "01.5", 10,
     on(F::kLeadingZero, 0, 1)},
    {"leading_zero_before_fraction", "00.", K::kFloat, "00.", 10,
     on(F::kLeadingZero, 0, 1)},
    {"leftover", "1.5x", K::kFloat, "1.5x", 10,
     on(F::kInvalidFloatLeftover, 3, 4)},
    {"leftover_before_point", "1x.5", K::kFloat, "1x.5", 10,
     on(F::kInvalidFloatLeftover, 1, 4)},
    {"leftover_before_underscore", "1_.5x", K::kFloat, "1.5x", 10,
     on(F::kInvalidFloatLeftover, 4, 5)},
    {"underscore_before_point", "1_.5", K::kFloat, "1.5", 10,
     on(F::kMisplacedUnderscore, 1, 2)},
    {"underscore_after_point", "1._5", K::kFloat, "1.5", 10,
     on(F::kMisplacedUnderscore, 2, 3)},
    {"underscore_after_e", "1e_5", K::kFloat, "1e5", 10,
     on(F::kMisplacedUnderscore, 2, 3)},
    {"trailing_float_underscore", "1.5_", K::kFloat, "1.5", 10,
     on(F::kMisplacedUnderscore, 3, 4)},

    // Radix integers.
    {"uppercase_hex", "0X1F", K::kInteger, "1F", 16,
     on(F::kRadixUppercaseHex, 0, 2)},
    {"uppercase_octal", "0O7", K::kInteger, "7", 8,
     on(F::kRadixUppercaseOctal, 0, 2)},
    {"uppercase_binary", "0B1", K::kInteger, "1", 2,
     on(F::kRadixUppercaseBinary, 0, 2)},
    {"signed_hex", "+0x1F", K::kInteger, "1F", 16, on(F::kSignedRadix, 0, 1)},
    {"signed_binary", "-0b1", K::kInteger, "1", 2, on(F::kSignedRadix, 0, 1)},
    {"decimal_prefix", "0d12", K::kInteger, "12", 10,
     on(F::kRedundantPrefix, 0, 2)},
    {"capital_decimal_prefix", "0D12", K::kInteger, "12", 10,
     on(F::kRedundantPrefix, 0, 2)},
    {"sign_after_prefix", "0x+1", K::kInteger, "+1", 16,
     on(F::kUnexpectedSign, 2, 3)},
    {"bad_hex_digit", "0xG", K::kInteger, "G", 16,
     at(F::kInvalidHexNumber, 2)},
    {"bad_octal_digit", "0o78", K::kInteger, "78", 8,
     at(F::kInvalidOctalNumber, 3)},
    {"bad_binary_digit", "0b102", K::kInteger, "102", 2,
     at(F::kInvalidBinaryNumber, 4)},
    {"hex_with_space", "0x1 2", K::kString, "0x1 2", 10,
     on(F::kUnquotedString, 0, 5)},
    {"underscore_after_prefix", "0x_1", K::kInteger, "1", 16,
     on(F::kMisplacedUnderscore, 2, 3)},
    {"underscore_at_hex_end", "0x1_", K::kInteger, "1", 16,
     on(F::kMisplacedUnderscore, 3, 4)},
    // "b" is a hexadecimal letter, but the prefix is no digit.
    {"underscore_after_binary_prefix", "0b_1", K::kInteger, "1", 2,
     on(F::kMisplacedUnderscore, 2, 3)},
    {"double_underscore_binary", "0b1__0", K::kInteger, "10", 2,
     on(F::kMisplacedUnderscore, 3, 4)},
    {"bad_digit_before_underscore", "0x_G", K::kInteger, "G", 16,
     at(F::kInvalidHexNumber, 3)},
};

class DecodeScalarTest : public testing::TestWithParam<Case> {};

TEST_P(DecodeScalarTest, ClassifiesDecodesAndOffersFirstFault) {
  const Case& c = GetParam();
  FaultCollector faults(testing_support::share(""));
  TextStore store;
  const UnquotedScalar got = decode_unquoted_scalar(c.input, kBase, faults, store);
  EXPECT_EQ(got.kind, c.kind);
  EXPECT_EQ(got.text, c.text);
  if (c.kind == K::kInteger) {
    EXPECT_EQ(got.radix, c.radix);
  }
  expect_first_fault(faults, c.fault, kBase);
}

std::string case_name(const testing::TestParamInfo<Case>& param) {
  return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Accepted, DecodeScalarTest,
                         testing::ValuesIn(kAccepted), case_name);
INSTANTIATE_TEST_SUITE_P(Refused, DecodeScalarTest,
                         testing::ValuesIn(kRefused), case_name);

TEST(DecodeScalar, Booleans) {
  for (const bool value : {true, false}) {
    const std::string text = value ? "true" : "false";
    SCOPED_TRACE(text);
    FaultCollector faults(testing_support::share(""));
    TextStore store;
    const UnquotedScalar got = decode_unquoted_scalar(text, kBase, faults, store);
    EXPECT_EQ(got.kind, K::kBoolean);
    EXPECT_EQ(got.boolean, value);
    EXPECT_FALSE(faults.has_fault());
  }
}

// Numbers without underscores stay views of the scalar.
TEST(DecodeScalar, UnchangedNumbersAreNotCopied) {
  for (const std::string_view text : {"-17", "0x1F", "1.5e3"}) {
    SCOPED_TRACE(text);
    FaultCollector faults(testing_support::share(""));
    TextStore store;
    const std::string_view got =
        decode_unquoted_scalar(text, kBase, faults, store).text;
    EXPECT_GE(got.data(), text.data());
    EXPECT_LE(got.data() + got.size(), text.data() + text.size());
  }
}

// The assembly pass takes `converts` instead of converting again, so it must
// say what the record mapping's conversion will say, both for numbers read
// in one walk and for those with underscores, prefixes or faults.
TEST(DecodeScalar, TellsWhetherTheNumberConverts) {
  const struct {
    std::string_view text;
    bool converts;
  } kNumbers[] = {
      {"123456789012345678", true},
      {"9223372036854775807", true},
      {"-9223372036854775808", true},
      {"18446744073709551615", true},
      {"340282366920938463463374607431768211455", true},
      {"340282366920938463463374607431768211456", false},
      {"-170141183460469231731687303715884105728", true},
      {"-170141183460469231731687303715884105729", false},
      {"340_282_366_920_938_463_463_374_607_431_768_211_456", false},
      {"0xFFFF_FFFF_FFFF_FFFF_FFFF_FFFF_FFFF_FFFF", true},
      {"0x1_0000_0000_0000_0000_0000_0000_0000_0000", false},
      {"0x", false},
      {"0x7FFF_FFFF_FFFF_FFFF", true},
      {"0x0000_0000_0000_0000_0000_0000_0000_0000_0000_0001", true},
      {"0o1_777_777_777_777_777_777_777", true},
      {"0b1_0000000000000000_0000000000000000_0000000000000000_0000000000000000",
       true},
      {"1_0\xD9\xA0", false},
      {"1e308", true},
      {"-9.9e307", true},
      {"1.7976931348623157e308", true},
      {"1.7976931348623159e308", false},
      {"1e309", false},
      {"-1e309", false},
      {"10e307", true},
      {"100e307", false},
      {"0.001e311", true},
      {"0.0001e313", false},
      {"1e0308", true},
      {"1e0400", false},
      {"1e-400", true},
      {"1e-0400", true},
      {"0.0", true},
      {"0e999", true},
      {"1_000.5e400", false},
      {"0.000_000_1e-5", true},
      {"1_7.976_931_348_623_159e307", false},
      {"1.5e", false},
      // Either side of where the common shapes hand over to the full
      // reading: 18 digits, a first digit at 10^307, a six-digit exponent.
      {"-999999999999999999", true},
      {"9999999999999999999", true},
      {"99999999999999999999999999999999999999999", false},
      {"9.9e+307", true},
      {"99e307", false},
      {"0.0001e311", true},
      {"1e-999999", true},
      {"1E999999", false},
      {"1e-9999999", true},
      {"-inf", true},
      {"nan", true},
  };
  for (const auto& n : kNumbers) {
    SCOPED_TRACE(n.text);
    FaultCollector faults(testing_support::share(""));
    TextStore store;
    const UnquotedScalar got =
        decode_unquoted_scalar(n.text, kBase, faults, store);
    ASSERT_TRUE(got.kind == K::kInteger || got.kind == K::kFloat);
    EXPECT_EQ(got.converts, n.converts);
    const bool converted =
        got.kind == K::kInteger
            ? classify_integer(got.text, got.radix).has_value()
            : convert_float(got.text).has_value();
    EXPECT_EQ(got.converts, converted);
  }
}

// A float's magnitude is its exponent less its leading zeros, however many
// there are: a million zeros after the point and a seven-digit exponent
// still overflow, or not, by what is left.
TEST(DecodeScalar, LongFractionsAgainstLongExponents) {
  const std::string zeros = "0." + std::string(1'000'000, '0') + "1e";
  const struct {
    std::string exponent;
    bool converts;
  } kExponents[] = {
      {"1000401", false},  // 10^400
      {"1000300", true},   // 10^299
      {"1_000_401", false},
      {"+1000401", false},
  };
  for (const auto& e : kExponents) {
    SCOPED_TRACE(e.exponent);
    const std::string text = zeros + e.exponent;
    FaultCollector faults(testing_support::share(""));
    TextStore store;
    const UnquotedScalar got = decode_unquoted_scalar(text, kBase, faults, store);
    EXPECT_EQ(got.kind, K::kFloat);
    EXPECT_FALSE(faults.has_fault());
    EXPECT_EQ(got.converts, e.converts);
    EXPECT_EQ(got.converts, convert_float(got.text).has_value());
  }
}

// Digits followed by "-" or ":" go to the date-time reader, sign included;
// its refusal lies on the whole scalar.
TEST(DecodeScalar, DateTimesGoToTheDateTimeReader) {
  const struct {
    std::string_view text;
    std::optional<FaultKind> refusal;
  } kDateTimes[] = {
      {"1979-05-27", std::nullopt},
      {"1979-05-27 07:32:00", std::nullopt},
      {"07:32", std::nullopt},
      {"0000-01-01", std::nullopt},
      {"+1979-05-27", F::kDateTimeExpectedYearOrHour},
      {"-07:32", F::kDateTimeExpectedYearOrHour},
      {"1979-13-01", F::kDateMonthRange},
  };
  for (const auto& d : kDateTimes) {
    SCOPED_TRACE(d.text);
    FaultCollector faults(testing_support::share(""));
    TextStore store;
    const UnquotedScalar got =
        decode_unquoted_scalar(d.text, kBase, faults, store);
    EXPECT_EQ(got.kind, K::kDateTime);
    EXPECT_EQ(got.text, d.text);
    if (d.refusal) {
      expect_first_fault(faults, on(*d.refusal, 0, d.text.size()), kBase);
    } else {
      expect_first_fault(faults, std::nullopt, kBase);
    }
  }
  FaultCollector faults(testing_support::share(""));
  TextStore store;
  EXPECT_EQ(decode_unquoted_scalar("1979-05-27", 0, faults, store).datetime.year,
            1979);
}

// The common shapes are read inline and everything else in full; on every
// text the inline reading takes, both must give the same scalar, and neither
// may offer a fault. Built from the pieces of a decimal so that each side of
// where the inline reading hands over is met.
TEST(DecodeScalar, CommonShapesReadAsTheFullReadingReadsThem) {
  std::vector<std::string> texts = {
      "true", "false", "inf", "+inf", "-inf", "nan", "+nan", "-nan", "True",
      "infinity", "123456789012345678", "1234567890123456789", "-0", "0x1F",
      "1979-05-27", "07:32", "+1979-05-27", "1e0000000000000000307",
      "1e0000000000000000309", "0.0000000000000000000001e329", "0x", "0x_1",
      "0x1__2", "0x1_", "0xG", "0o78", "0b12", "0b1_0", "0X1", "+0x1",
      "0d12", "0x-1", "1979-02-29", "1979-05-27T07:32:00Z", "1-", "1:",
      "1.5-3", "1_2-3", "1 2", "9_223_372_036_854_775_808",
      "340_282_366_920_938_463_463_374_607_431_768_211_456", "1_a", "1_e5",
      "1e5_", "1_000_", "0_0", "1__0", "1_0.5_5e1_0", "-1_0", "+0_1", "0",
      "7", "01", "999999999999999999", "falsey", "tru", "truE", "1 "};
  for (const char* sign : {"", "+", "-"}) {
    for (const char* mantissa : {"", "0", "1", "00", "10", "09", "_1", "1_0"}) {
      for (const char* fraction : {"", ".", ".0", ".5", ".05", "._5"}) {
        for (const char* exponent :
             {"", "e", "E5", "e-5", "e+307", "e308", "e-400", "e_1", "ex"}) {
          texts.push_back(std::string(sign) + mantissa + fraction + exponent);
        }
      }
    }
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    FaultCollector common_faults(testing_support::share(""));
    FaultCollector full_faults(testing_support::share(""));
    TextStore store;
    const UnquotedScalar common =
        decode_unquoted_scalar(text, kBase, common_faults, store);
    const UnquotedScalar full =
        decode_unusual_scalar(text, kBase, full_faults, store);
    EXPECT_EQ(common.kind, full.kind);
    EXPECT_EQ(common.text, full.text);
    EXPECT_EQ(common.radix, full.radix);
    EXPECT_EQ(common.boolean, full.boolean);
    EXPECT_EQ(common.converts, full.converts);
    EXPECT_EQ(common.datetime, full.datetime);
    EXPECT_EQ(common_faults.has_fault(), full_faults.has_fault());
    UnquotedScalar read;
    std::size_t start = 0;
    std::size_t stop = 0;
    const scalar_detail::CommonRead common_read =
        scalar_detail::read_common(text, read, start, stop);
    if (common_read == scalar_detail::CommonRead::kRead ||
        (common_read == scalar_detail::CommonRead::kLessCommon &&
         scalar_detail::read_less_common(text, start, stop, read, store))) {
      EXPECT_FALSE(full_faults.has_fault());
    }
    // The plainest shapes are their own text, and every integer of them
    // converts.
    const Plainest plainest = read_plainest(text);
    if (plainest != Plainest::kNone) {
      EXPECT_FALSE(full_faults.has_fault());
      EXPECT_EQ(full.kind, plainest == Plainest::kInteger
                               ? ValueKind::kInteger
                               : ValueKind::kBoolean);
      EXPECT_EQ(full.text, text);
      EXPECT_EQ(full.radix, 10);
      EXPECT_TRUE(full.converts);
      EXPECT_EQ(full.boolean, plainest == Plainest::kTrue);
    }
  }
}

}  // namespace
}  // namespace quorin
