// SPDX-License-Identifier: Apache-2.0
#include "toml/values/convert.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

namespace quorin {
namespace {

// Checks integer classification, float conversion and float rendering through tables of cases,
// then sweeps pseudo-random doubles through rendering and back. Each table is a vector of structs
// that GoogleTest turns into one test per entry, and an entry without a wanted value means the
// text must be refused. Integers are compared by class name and by the decimal text that
// integer_decimal makes, so those cases cover both functions at once. Floats are compared by their
// bits through bits_of, which both the table and the sweep use. The renderers also supply the
// failure messages.
const char* class_name(IntegerClass c) {
  switch (c) {
    case IntegerClass::kI64: return "i64";
    case IntegerClass::kU64: return "u64";
    case IntegerClass::kI128: return "i128";
    case IntegerClass::kU128: return "u128";
  }
  // Reached only by a value outside the four enumerators. The switch has no default, so a compiler
  // can still warn when an enumerator is added without a name here.
  return "?";
}

// The wanted result, with sign and magnitude as one decimal text, since C++ has no literals for
// 128-bit integers.
struct Classified {
  IntegerClass integer_class;
  std::string decimal;
};

struct IntegerCase {
  std::string name;
  std::string digits;
  int radix;
  std::optional<Classified> want;  // nothing: the integer has no class
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// IntegerCase. Without it a failure would print the struct as raw bytes.
void PrintTo(const IntegerCase& c, std::ostream* os) { *os << c.name; }

class ClassifyIntegerTest : public testing::TestWithParam<IntegerCase> {};

TEST_P(ClassifyIntegerTest, ClassAndDecimal) {
  const IntegerCase& c = GetParam();
  const auto got = classify_integer(c.digits, c.radix);
  if (!c.want) {
    // The message is evaluated only when the expectation fails, which is exactly when `got` holds
    // a value, so dereferencing it there is valid.
    EXPECT_FALSE(got.has_value())
        << "classified as " << class_name(got->integer_class) << " "
        << integer_decimal(*got);
    // Needed even after a pass: the lines below dereference both `got` and `c.want`, which are
    // empty here.
    return;
  }
  // ASSERT rather than EXPECT, because it leaves the test before an empty optional is
  // dereferenced.
  ASSERT_TRUE(got.has_value());
  // Compares the characters, not the pointers, and makes a mismatch read as "i64" against "u64"
  // rather than as enumerator numbers.
  EXPECT_STREQ(class_name(got->integer_class), class_name(c.want->integer_class));
  EXPECT_EQ(integer_decimal(*got), c.want->decimal);
}

using C = IntegerClass;
// The class boundaries as decimal text: 2^63-1, 2^64-1, 2^127-1, 2^127 and 2^128-1 in turn.
const std::string kI64Max = "9223372036854775807";
const std::string kU64Max = "18446744073709551615";
const std::string kI128Max = "170141183460469231731687303715884105727";
const std::string kI128MaxPlus1 = "170141183460469231731687303715884105728";
const std::string kU128Max = "340282366920938463463374607431768211455";

// Cases sit on both sides of each class boundary: 2^63 is u64 when positive but i64 when negative.
// I64Max has 19 digits, one more than the short path takes, so it goes through the 128-bit loop,
// as do the leading zeros, which leave the magnitude at 0 until "42". U128MaxPlus1 gets past the
// check against `limit`, since its first 38 digits equal it, and fails only when the last digit,
// 6, is added. HexPast128Bits fails one check earlier: after 32 digits the magnitude is 2^124, and
// `limit` is 2^124-1.
INSTANTIATE_TEST_SUITE_P(
    Convert, ClassifyIntegerTest,
    testing::Values(
        IntegerCase{"Zero", "0", 10, Classified{C::kI64, "0"}},
        IntegerCase{"NegativeZero", "-0", 10, Classified{C::kI64, "0"}},
        IntegerCase{"PlusSign", "+5", 10, Classified{C::kI64, "5"}},
        IntegerCase{"I64Max", kI64Max, 10, Classified{C::kI64, kI64Max}},
        IntegerCase{"I64MaxPlus1", "9223372036854775808", 10,
                    Classified{C::kU64, "9223372036854775808"}},
        IntegerCase{"I64Min", "-9223372036854775808", 10,
                    Classified{C::kI64, "-9223372036854775808"}},
        IntegerCase{"I64MinMinus1", "-9223372036854775809", 10,
                    Classified{C::kI128, "-9223372036854775809"}},
        IntegerCase{"U64Max", kU64Max, 10, Classified{C::kU64, kU64Max}},
        IntegerCase{"U64MaxPlus1", "18446744073709551616", 10,
                    Classified{C::kI128, "18446744073709551616"}},
        IntegerCase{"TwentyNines", "99999999999999999999", 10,
                    Classified{C::kI128, "99999999999999999999"}},
        IntegerCase{"I128Max", kI128Max, 10, Classified{C::kI128, kI128Max}},
        IntegerCase{"I128MaxPlus1", kI128MaxPlus1, 10,
                    Classified{C::kU128, kI128MaxPlus1}},
        IntegerCase{"I128Min", "-" + kI128MaxPlus1, 10,
                    Classified{C::kI128, "-" + kI128MaxPlus1}},
        IntegerCase{"I128MinMinus1",
                    "-170141183460469231731687303715884105729", 10,
                    std::nullopt},
        IntegerCase{"U128Max", kU128Max, 10, Classified{C::kU128, kU128Max}},
        IntegerCase{"U128MaxPlus1", "340282366920938463463374607431768211456",
                    10, std::nullopt},
        IntegerCase{"FortyOneDigits", std::string(41, '9'), 10, std::nullopt},
        IntegerCase{"TenThousandDigits", std::string(10000, '7'), 10,
                    std::nullopt},
        IntegerCase{"ManyLeadingZeros", std::string(10000, '0') + "42", 10,
                    Classified{C::kI64, "42"}},
        IntegerCase{"Hex", "ff", 16, Classified{C::kI64, "255"}},
        IntegerCase{"HexMixedCase", "DEADbeef", 16,
                    Classified{C::kI64, "3735928559"}},
        IntegerCase{"HexI64Max", "7fffffffffffffff", 16,
                    Classified{C::kI64, kI64Max}},
        IntegerCase{"HexTopBitSet", "8000000000000000", 16,
                    Classified{C::kU64, "9223372036854775808"}},
        IntegerCase{"HexU128Max", std::string(32, 'f'), 16,
                    Classified{C::kU128, kU128Max}},
        IntegerCase{"HexPast128Bits", "1" + std::string(32, '0'), 16,
                    std::nullopt},
        IntegerCase{"Octal", "755", 8, Classified{C::kI64, "493"}},
        IntegerCase{"OctalU64Max", "1777777777777777777777", 8,
                    Classified{C::kU64, kU64Max}},
        IntegerCase{"Binary", "1010", 2, Classified{C::kI64, "10"}},
        IntegerCase{"Binary2To64", "1" + std::string(64, '0'), 2,
                    Classified{C::kI128, "18446744073709551616"}},
        IntegerCase{"Binary128Ones", std::string(128, '1'), 2,
                    Classified{C::kU128, kU128Max}},
        IntegerCase{"Empty", "", 10, std::nullopt},
        IntegerCase{"SignAlone", "-", 10, std::nullopt},
        IntegerCase{"TwoSigns", "--1", 10, std::nullopt},
        IntegerCase{"SignedHex", "-1", 16, std::nullopt},
        IntegerCase{"EightInOctal", "8", 8, std::nullopt},
        IntegerCase{"TwoInBinary", "102", 2, std::nullopt},
        IntegerCase{"LetterInHex", "fg", 16, std::nullopt},
        IntegerCase{"LetterInDecimal", "12a", 10, std::nullopt},
        IntegerCase{"Underscore", "1_000", 10, std::nullopt},
        IntegerCase{"Prefix", "0x10", 16, std::nullopt},
        IntegerCase{"NonAscii", "1\xc3\xa9", 10, std::nullopt},
        IntegerCase{"BadDigitAfterOverflow", std::string(50, '9') + "x", 10,
                    std::nullopt},
        IntegerCase{"UnknownRadix", "12", 3, std::nullopt}),
    [](const testing::TestParamInfo<IntegerCase>& param) {
      // The name becomes part of the test's name, so it must be unique within the table and hold
      // only letters, digits and underscores.
      return param.param.name;
    });

struct FloatCase {
  std::string name;
  std::string text;
  // An infinity is a value like any other here: "inf" wants kInf, while "1e400" wants nothing.
  std::optional<double> want;  // nothing: does not convert
};

void PrintTo(const FloatCase& c, std::ostream* os) { *os << c.name; }

class ConvertFloatTest : public testing::TestWithParam<FloatCase> {};

// Bits, so that -0.0 differs from 0.0 and every NaN equals every NaN.
std::uint64_t bits_of(double value) {
  // convert_float gives "-nan" a set sign bit, so without this its bits would differ from those of
  // kNan, which the MinusNan case wants.
  if (std::isnan(value)) return 0x7ff8000000000000u;
  return std::bit_cast<std::uint64_t>(value);
}

TEST_P(ConvertFloatTest, NearestDouble) {
  const FloatCase& c = GetParam();
  const auto got = convert_float(c.text);
  if (!c.want) {
    EXPECT_FALSE(got.has_value()) << "converted to " << render_float(*got);
    return;
  }
  ASSERT_TRUE(got.has_value());
  // Exact, with no tolerance: a result one unit off in the last place fails.
  EXPECT_EQ(bits_of(*got), bits_of(*c.want))
      << "got " << render_float(*got) << ", want " << render_float(*c.want);
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
// About 4.94e-324, so the point between rounding to zero and rounding up to it lies near
// 2.47e-324.
constexpr double kMinSubnormal = std::numeric_limits<double>::denorm_min();
constexpr double kMax = std::numeric_limits<double>::max();

// Above 2^53 = 9007199254740992 doubles are 2 apart, so ...993 lies halfway between ...992 and
// ...994 and goes to the even significand, ...992, while ...995 goes up to ...996. Too large is
// refused but too small becomes a zero that keeps its sign. The exponent alone does not decide
// which: 1 with 400 zeros and e-10 is 1e390 and overflows, 400 zeros after the point and then 1e10
// is 1e-391 and underflows, and 10000 zeros with 1e10005 is exactly 10000.
INSTANTIATE_TEST_SUITE_P(
    Convert, ConvertFloatTest,
    testing::Values(
        FloatCase{"Simple", "1.5", 1.5},
        FloatCase{"PlusSign", "+1.5", 1.5},
        FloatCase{"NegativeZero", "-0.0", -0.0},
        FloatCase{"Exponent", "3e2", 300.0},
        FloatCase{"CapitalExponent", "1E+5", 1e5},
        FloatCase{"NegativeExponent", "-1e-7", -1e-7},
        FloatCase{"OneTenth", "0.1", 0.1},
        FloatCase{"TieRoundsDownToEven", "9007199254740993", 9007199254740992.0},
        FloatCase{"TieRoundsUpToEven", "9007199254740995", 9007199254740996.0},
        FloatCase{"Largest", "1.7976931348623157e308", kMax},
        FloatCase{"PastLargest", "1.7976931348623159e308", std::nullopt},
        FloatCase{"Overflow", "1e400", std::nullopt},
        FloatCase{"NegativeOverflow", "-1e400", std::nullopt},
        FloatCase{"HugeExponent", "1e99999999999999999999", std::nullopt},
        FloatCase{"LongMantissaOverflow", "1" + std::string(400, '0') + "e-10",
                  std::nullopt},
        FloatCase{"Underflow", "1e-400", 0.0},
        FloatCase{"NegativeUnderflow", "-1e-400", -0.0},
        FloatCase{"HugeNegativeExponent", "1e-99999999999999999999", 0.0},
        FloatCase{"LongFractionUnderflow",
                  "0." + std::string(400, '0') + "1e10", 0.0},
        FloatCase{"LongFractionInRange",
                  "0." + std::string(10000, '0') + "1e10005", 10000.0},
        FloatCase{"ZeroWithHugeExponent", "0e99999999999", 0.0},
        FloatCase{"RoundsUpToSubnormal", "3e-324", kMinSubnormal},
        FloatCase{"RoundsDownToZero", "2e-324", 0.0},
        FloatCase{"Inf", "inf", kInf},
        FloatCase{"PlusInf", "+inf", kInf},
        FloatCase{"MinusInf", "-inf", -kInf},
        FloatCase{"Nan", "nan", kNan},
        FloatCase{"PlusNan", "+nan", kNan},
        FloatCase{"MinusNan", "-nan", kNan},
        FloatCase{"Empty", "", std::nullopt},
        FloatCase{"PointAlone", ".", std::nullopt},
        FloatCase{"NoFractionDigits", "1.", std::nullopt},
        FloatCase{"NoMantissaDigits", ".5", std::nullopt},
        FloatCase{"NoExponentDigits", "1e", std::nullopt},
        FloatCase{"HexFloat", "0x1p3", std::nullopt},
        FloatCase{"Infinity", "infinity", std::nullopt},
        FloatCase{"CapitalInf", "Inf", std::nullopt},
        FloatCase{"DecimalComma", "1,5", std::nullopt},
        FloatCase{"Underscore", "1_0.0", std::nullopt}),
    [](const testing::TestParamInfo<FloatCase>& param) {
      return param.param.name;
    });

struct RenderCase {
  std::string name;
  double value;
  std::string want;
};

void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }

class RenderFloatTest : public testing::TestWithParam<RenderCase> {};

TEST_P(RenderFloatTest, Positional) {
  EXPECT_EQ(render_float(GetParam().value), GetParam().want);
}

// The cases reach each layout of render_float. For 1e-7 the point position is -6, giving "0.", six
// zeros and the digit; 123.456 has position 3 and is split after three digits; 300.0 has the one
// digit 3 and position 3, so two zeros and ".0" follow. PowerOfTwo is 2^70, whose 17 shortest
// digits are padded with five zeros instead of its exact last digits.
INSTANTIATE_TEST_SUITE_P(
    Convert, RenderFloatTest,
    testing::Values(
        RenderCase{"Simple", 1.5, "1.5"},
        RenderCase{"Integral", 300.0, "300.0"},
        RenderCase{"One", 1.0, "1.0"},
        RenderCase{"Small", 1e-7, "0.0000001"},
        RenderCase{"OneTenth", 0.1, "0.1"},
        RenderCase{"Third", 1.0 / 3.0, "0.3333333333333333"},
        RenderCase{"Negative", -2.5, "-2.5"},
        RenderCase{"Zero", 0.0, "0.0"},
        RenderCase{"NegativeZero", -0.0, "-0.0"},
        RenderCase{"ExactPowerOfTen", 1e22, "10000000000000000000000.0"},
        RenderCase{"InexactPowerOfTen", 1e23, "100000000000000000000000.0"},
        RenderCase{"PowerOfTwo", 1180591620717411303424.0,
                   "1180591620717411300000.0"},
        RenderCase{"DigitsAndPoint", 123.456, "123.456"},
        RenderCase{"MinSubnormal", kMinSubnormal,
                   "0." + std::string(323, '0') + "5"},
        RenderCase{"Largest", kMax,
                   "17976931348623157" + std::string(292, '0') + ".0"},
        RenderCase{"Nan", kNan, "NaN"},
        RenderCase{"NegativeNan", -kNan, "NaN"},
        RenderCase{"Inf", kInf, "inf"},
        RenderCase{"MinusInf", -kInf, "-inf"}),
    [](const testing::TestParamInfo<RenderCase>& param) {
      return param.param.name;
    });

// What render_float writes must read back to the very same double, across
// the whole exponent range.
TEST(RenderFloat, ReadsBackExactly) {
  // A fixed seed, so every run tests the same values and a failure can be repeated.
  std::uint64_t state = 0x9e3779b97f4a7c15u;
  for (int i = 0; i < 10000; ++i) {
    // A linear congruential step; it relies on unsigned arithmetic wrapping modulo 2^64.
    state = state * 6364136223846793005u + 1442695040888963407u;
    // Taking the bits as a double, rather than scaling a number into a range, spreads the values
    // over the exponents and both signs.
    const double value = std::bit_cast<double>(state);
    // An exponent field of all ones is an infinity or a NaN. The latter renders as "NaN", which
    // convert_float does not read, as it knows only "nan".
    if (!std::isfinite(value)) continue;
    const std::string text = render_float(value);
    // Adds the rendered text to any failure below, since the loop has no case name to show.
    SCOPED_TRACE(text);
    // The assertions in this loop end the test at the first bad value, instead of reporting up to
    // 10000 of them.
    ASSERT_EQ(text.find_first_of("eE"), std::string::npos);
    const auto back = convert_float(text);
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(bits_of(*back), bits_of(value));
  }
}

}  // namespace
}  // namespace quorin
