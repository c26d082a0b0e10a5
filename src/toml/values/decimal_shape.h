// SPDX-License-Identifier: Apache-2.0
// The shape of a decimal number as written after its sign: a mantissa of
// digits, then optionally "." and a fraction, then optionally "e" or "E",
// a sign and an exponent. One description for the three readers of it: the
// inline reading of common scalars, the full reading that offers every
// fault, and the float conversion, which needs the number's magnitude to
// tell an overflow from an underflow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/byte_classes.h"

namespace quorin {

struct DecimalShape {
  static constexpr std::size_t kNone = std::string_view::npos;

  // Offsets into the text the shape was read from. A part is the run from
  // its begin to its end, digits and underscores; the mantissa begins at 0.
  std::size_t mantissa_end = 0;
  std::size_t mantissa_digits = 0;
  std::size_t fraction_begin = kNone;  // after the "."; kNone without one
  std::size_t fraction_end = kNone;
  std::size_t fraction_digits = 0;
  std::size_t exponent_begin = kNone;  // after the "e" and its sign
  std::size_t exponent_end = kNone;
  std::size_t exponent_digits = 0;
  std::size_t end = 0;  // the first byte that is no part of the number
  // The first "_" without a digit directly on both sides.
  std::size_t misplaced_underscore = kNone;

  bool has_fraction() const { return fraction_begin != kNone; }
  bool has_exponent() const { return exponent_begin != kNone; }
  bool is_float() const { return has_fraction() || has_exponent(); }
  // A zero leads the mantissa only alone: "0" and "0.5", not "01" or "00.5".
  // `text` is the one the shape was read from.
  bool has_leading_zero(std::string_view text) const {
    return mantissa_digits > 1 && text[0] == '0';
  }
  // Every part present has a digit, every underscore lies between two, and
  // nothing follows.
  bool is_complete(std::string_view text) const {
    return end == text.size() && misplaced_underscore == kNone &&
           mantissa_digits > 0 && (!has_fraction() || fraction_digits > 0) &&
           (!has_exponent() || exponent_digits > 0);
  }
};

namespace decimal_detail {

// Reads the digits of one part from `i`, and with kUnderscores the
// underscores among them; returns where the part ends.
template <bool kUnderscores>
inline std::size_t read_part(std::string_view text, std::size_t i,
                             std::size_t& digits, std::size_t& misplaced) {
  const std::size_t begin = i;
  const std::size_t size = text.size();
  if constexpr (!kUnderscores) {
    while (i < size && is_digit(text[i])) ++i;
    digits = i - begin;
    return i;
  }
  std::size_t count = 0;
  for (; i < size; ++i) {
    const char c = text[i];
    if (is_digit(c)) {
      ++count;
      continue;
    }
    if (c != '_') break;
    if (misplaced == DecimalShape::kNone &&
        (i == begin || !is_digit(text[i - 1]) || i + 1 == size ||
         !is_digit(text[i + 1]))) {
      misplaced = i;
    }
  }
  digits = count;
  return i;
}

}  // namespace decimal_detail

// With kUnderscores false an underscore ends the number like any other
// byte; with it true underscores are part of it and the first misplaced one
// is noted.
template <bool kUnderscores>
inline DecimalShape read_decimal_shape(std::string_view text) {
  using decimal_detail::read_part;
  DecimalShape shape;
  const std::size_t size = text.size();
  std::size_t i = read_part<kUnderscores>(text, 0, shape.mantissa_digits,
                                          shape.misplaced_underscore);
  shape.mantissa_end = i;
  shape.end = i;
  if (i == size) return shape;  // an integer, most numbers
  if (text[i] == '.') {
    shape.fraction_begin = ++i;
    i = read_part<kUnderscores>(text, i, shape.fraction_digits,
                                shape.misplaced_underscore);
    shape.fraction_end = i;
  }
  if (i < size && (text[i] | 0x20) == 'e') {
    ++i;
    if (i < size && (text[i] == '+' || text[i] == '-')) ++i;
    shape.exponent_begin = i;
    i = read_part<kUnderscores>(text, i, shape.exponent_digits,
                                shape.misplaced_underscore);
    shape.exponent_end = i;
  }
  shape.end = i;
  return shape;
}

// Past this an exponent is beyond any double's range whatever the mantissa
// says, so its digits need not be added up.
inline constexpr std::int64_t kExponentCap = 1'000'000'000;

// A number whose magnitude is at most this lies below 10^308, under the
// largest double: it converts, to zero at worst.
inline constexpr std::int64_t kLargestCertainMagnitude = 307;

// The power of ten of the first significant digit, the exponent included
// (an exponent past kExponentCap counts as that cap), of a number whose
// shape is complete and was read without underscores; nothing when every
// digit is a zero.
inline std::optional<std::int64_t> decimal_magnitude(std::string_view text,
                                                     const DecimalShape& shape) {
  std::int64_t exponent = 0;
  if (shape.has_exponent()) {
    for (std::size_t i = shape.exponent_begin; i < shape.exponent_end; ++i) {
      if (exponent < kExponentCap) exponent = exponent * 10 + (text[i] - '0');
    }
    if (text[shape.exponent_begin - 1] == '-') exponent = -exponent;
  }
  std::size_t first = 0;
  while (first < shape.mantissa_end && text[first] == '0') ++first;
  if (first < shape.mantissa_end) {
    return static_cast<std::int64_t>(shape.mantissa_end - first - 1) + exponent;
  }
  if (shape.has_fraction()) {
    for (std::size_t i = shape.fraction_begin; i < shape.fraction_end; ++i) {
      if (text[i] != '0') {
        return exponent - static_cast<std::int64_t>(i - shape.fraction_begin) - 1;
      }
    }
  }
  return std::nullopt;
}

// Whether a float of this complete shape converts without looking further:
// a zero, an underflow and anything below 10^308 do. False says nothing.
inline bool certainly_converts(std::string_view text, const DecimalShape& shape) {
  // Below 200 digits before the point and an exponent of two digits at most:
  // the magnitude is below 200 + 99, and nothing needs adding up.
  if (shape.mantissa_digits < 200 && shape.exponent_digits <= 2) return true;
  const std::optional<std::int64_t> magnitude = decimal_magnitude(text, shape);
  return !magnitude || *magnitude <= kLargestCertainMagnitude;
}

}  // namespace quorin
