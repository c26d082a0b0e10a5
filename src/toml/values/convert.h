// SPDX-License-Identifier: Apache-2.0
// The conversions of numbers: an integer's class, a float's nearest double,
// and the texts by which refused numbers are described. The scalar reader
// asks them while the digits are at hand, to mark a number that does not
// convert; the record mapping converts the numbers it reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorin {

__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

enum class IntegerClass : std::uint8_t { kI64, kU64, kI128, kU128 };

struct ClassifiedInteger {
  IntegerClass integer_class;
  bool negative;
  UInt128 magnitude;
};

// The most digits of the radix that always fit the signed 64-bit class: a
// text of no more digits, each a digit of the radix, is classified at once.
constexpr std::size_t short_integer_digits(unsigned radix) {
  return radix == 10 ? 18 : radix == 16 ? 15 : radix == 8 ? 20 : 62;
}

// Digits in the radix (a sign only in radix 10). Nothing when the value fits
// no class, or when the text holds no digit or a byte that is not a digit of
// the radix.
[[nodiscard]] std::optional<ClassifiedInteger> classify_integer(
    std::string_view digits, int radix);

// The value in decimal, with "-" when negative.
std::string integer_decimal(const ClassifiedInteger& integer);

// Nearest double, ties to even, whatever the locale; a value too small for a
// double becomes zero. Nothing when the result is infinite but the text does
// not say inf, or when the text is no decimal float, inf or nan.
[[nodiscard]] std::optional<double> convert_float(std::string_view text);

// Whether convert_float(text) gives a value; from the digits alone, without
// converting, for any float below 10^308.
[[nodiscard]] bool float_converts(std::string_view text);

// Shortest round-trip digits, positional and never with an exponent (so a
// large power of two ends in zeros, not in its exact digits), ".0" appended
// when there is no point; "NaN" whatever the sign, "inf", "-inf".
std::string render_float(double value);

}  // namespace quorin
