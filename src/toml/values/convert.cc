// SPDX-License-Identifier: Apache-2.0
#include "toml/values/convert.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <system_error>

#include "base/byte_classes.h"
#include "toml/values/decimal_shape.h"

namespace quorin {
namespace {

constexpr UInt128 kU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr UInt128 kI64Magnitude = UInt128{1} << 63;  // |INT64_MIN|
constexpr UInt128 kI128Magnitude = UInt128{1} << 127;  // |INT128_MIN|
constexpr UInt128 kU128Max = ~UInt128{0};

// The digit's value, or the radix itself when the byte is no digit of it.
int digit_of(char c, int radix) {
  const int value = static_cast<int>(digit_value(c));
  return value < radix ? value : radix;
}

}  // namespace

std::optional<ClassifiedInteger> classify_integer(std::string_view digits,
                                                  int radix) {
  if (radix != 10 && radix != 16 && radix != 8 && radix != 2) {
    return std::nullopt;
  }
  bool negative = false;
  if (radix == 10 && !digits.empty() &&
      (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;

  // Almost every integer in a configuration is short enough that 64 bits
  // cannot overflow, which spares it the 128-bit arithmetic below.
  if (digits.size() <= short_integer_digits(static_cast<unsigned>(radix))) {
    std::uint64_t value = 0;
    if (radix == 10) {
      for (const char c : digits) {
        if (!is_digit(c)) return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
      }
      return ClassifiedInteger{IntegerClass::kI64, negative && value != 0,
                               static_cast<UInt128>(value)};
    }
    for (const char c : digits) {
      const int d = digit_of(c, radix);
      if (d == radix) return std::nullopt;
      value = value * static_cast<std::uint64_t>(radix) +
              static_cast<std::uint64_t>(d);
    }
    // Below 2^63 either way: the class is always a signed 64-bit one.
    return ClassifiedInteger{IntegerClass::kI64, negative && value != 0,
                             static_cast<UInt128>(value)};
  }

  const auto base = static_cast<UInt128>(radix);
  const UInt128 limit = kU128Max / base;
  UInt128 magnitude = 0;
  for (const char c : digits) {
    const int d = digit_of(c, radix);
    if (d == radix) return std::nullopt;
    // Stops at the first digit that would not fit 128 bits, so a run of any
    // length costs at most 39 steps of arithmetic.
    if (magnitude > limit) return std::nullopt;
    magnitude *= base;
    const auto digit = static_cast<UInt128>(d);
    if (magnitude > kU128Max - digit) return std::nullopt;
    magnitude += digit;
  }

  if (magnitude == 0) negative = false;  // -0 is plain zero
  IntegerClass integer_class;
  if (negative) {
    if (magnitude <= kI64Magnitude) {
      integer_class = IntegerClass::kI64;
    } else if (magnitude <= kI128Magnitude) {
      integer_class = IntegerClass::kI128;
    } else {
      return std::nullopt;
    }
  } else if (magnitude < kI64Magnitude) {
    integer_class = IntegerClass::kI64;
  } else if (magnitude <= kU64Max) {
    integer_class = IntegerClass::kU64;
  } else if (magnitude < kI128Magnitude) {
    integer_class = IntegerClass::kI128;
  } else {
    integer_class = IntegerClass::kU128;
  }
  return ClassifiedInteger{integer_class, negative, magnitude};
}

std::string integer_decimal(const ClassifiedInteger& integer) {
  char buffer[40];  // 2^128 has 39 decimal digits
  char* begin = buffer + sizeof buffer;
  UInt128 rest = integer.magnitude;
  do {
    *--begin = static_cast<char>('0' + static_cast<int>(rest % 10));
    rest /= 10;
  } while (rest != 0);
  std::string text;
  if (integer.negative) text.push_back('-');
  text.append(begin, buffer + sizeof buffer);
  return text;
}

std::optional<double> convert_float(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const double sign = negative ? -1.0 : 1.0;
  if (text == "inf") {
    return std::copysign(std::numeric_limits<double>::infinity(), sign);
  }
  if (text == "nan") {
    return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
  }

  const DecimalShape shape = read_decimal_shape</*kUnderscores=*/false>(text);
  if (!shape.is_complete(text)) return std::nullopt;
  // from_chars rather than strtod: it never looks at the locale, so a
  // decimal comma set by some library cannot change what a number means.
  double value = 0.0;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value,
                      std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // from_chars says the same for both ends of the range. Only a value
    // below the smallest subnormal can start below one.
    if (decimal_magnitude(text, shape).value_or(0) >= 0) return std::nullopt;
    value = 0.0;
  } else if (ec != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  if (std::isinf(value)) return std::nullopt;
  return std::copysign(value, sign);
}

bool float_converts(std::string_view text) {
  std::string_view number = text;
  if (!number.empty() && (number.front() == '+' || number.front() == '-')) {
    number.remove_prefix(1);
  }
  const DecimalShape shape = read_decimal_shape</*kUnderscores=*/false>(number);
  if (shape.is_complete(number) && certainly_converts(number, shape)) {
    return true;
  }
  return convert_float(text).has_value();
}

std::string render_float(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

  // The shortest digits that read back to the same double come from the
  // scientific form; laying them out by hand keeps them shortest where the
  // fixed form would spell out every digit of a large power of two.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                    std::chars_format::scientific);
  const std::string_view scientific(buffer,
                                    static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = scientific.find('e');
  std::string_view mantissa = scientific.substr(0, e);
  std::string_view exponent_text = scientific.substr(e + 1);
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponent_text.data(),
                  exponent_text.data() + exponent_text.size(), exponent);

  std::string text;
  if (std::signbit(value)) {
    text.push_back('-');
    mantissa.remove_prefix(1);
  }
  std::string digits(mantissa.substr(0, 1));
  if (mantissa.size() > 2) digits.append(mantissa.substr(2));

  // The number of digits before the point.
  const int point = exponent + 1;
  const auto count = static_cast<int>(digits.size());
  if (point <= 0) {
    text.append("0.");
    text.append(static_cast<std::size_t>(-point), '0');
    text.append(digits);
  } else if (point >= count) {
    text.append(digits);
    text.append(static_cast<std::size_t>(point - count), '0');
    text.append(".0");
  } else {
    const auto split = static_cast<std::size_t>(point);
    text.append(digits, 0, split);
    text.push_back('.');
    text.append(digits, split);
  }
  return text;
}

}  // namespace quorin
