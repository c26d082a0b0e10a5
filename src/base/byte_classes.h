// SPDX-License-Identifier: Apache-2.0
// Byte-level logic shared by the reader's cutter and decoders: which bytes
// belong to which class, digits included, and (from report/word_scan.h) the
// scans that pass runs of uninteresting bytes eight at a time.
#pragma once

#include <array>
#include <cstdint>

#include "base/word_scan.h"

namespace quorin {

// ---------------------------------------------------------------------------
// Character classes
// ---------------------------------------------------------------------------

// The bytes a bare key may be made of. A table rather than ranges: a key
// byte costs one load and one test, and keys are the most frequent token
// of a configuration.
inline constexpr std::array<bool, 256> kBareKeyByte = [] {
  std::array<bool, 256> bytes{};
  for (unsigned c = 0; c < 256; ++c) {
    bytes[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               (c >= '0' && c <= '9') || c == '-' || c == '_';
  }
  return bytes;
}();

inline bool is_bare_key_byte(char c) {
  return kBareKeyByte[static_cast<unsigned char>(c)];
}

// ---------------------------------------------------------------------------
// Digits
// ---------------------------------------------------------------------------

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

// The word-at-a-time scans are in report/word_scan.h, included above: the
// UTF-8 check, which sits below the reader, shares them.

}  // namespace quorin
