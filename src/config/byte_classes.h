// The reader's classes of single bytes, each defined once here so that the
// passes and decoders cannot come to disagree on what a byte is.
#pragma once

#include <cstdint>

namespace quorin {

// --- Digits -------------------------------------------------------------
// Numbers, date-times and the escapes of strings read ASCII digits only: a
// digit of another script is an ordinary byte to them.

constexpr bool is_digit(char c) {
  return static_cast<unsigned char>(c - '0') < 10;
}

constexpr bool is_hex_digit(char c) {
  return is_digit(c) || static_cast<unsigned char>((c | 0x20) - 'a') < 6;
}

// The digit's value in base 16, or 16 when the byte is no hexadecimal digit;
// a digit of a smaller radix is one whose value is below that radix.
constexpr unsigned digit_value(char c) {
  if (is_digit(c)) return static_cast<unsigned>(c - '0');
  const auto letter = static_cast<unsigned char>((c | 0x20) - 'a');
  return letter < 6 ? letter + 10u : 16u;
}

constexpr bool is_radix_digit(char c, unsigned radix) {
  return digit_value(c) < radix;
}

}  // namespace quorin
