// SPDX-License-Identifier: Apache-2.0
// Byte-level logic shared by the reader's cutter and decoders and the live
// count's display: which bytes belong to which class, digits included, and
// (from word_scan.h) the scan that passes runs of uninteresting bytes a
// block at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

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

constexpr bool is_bare_key_byte(char c) {
  return kBareKeyByte[static_cast<unsigned char>(c)];
}

// How many of the first bytes of `text` a bare key may be made of: a bare
// key at its start runs that far. Four at a time while four are left.
inline std::size_t bare_key_prefix(std::string_view text) {
  const char* const data = text.data();
  const std::size_t size = text.size();
  std::size_t end = 0;
  for (; end + 4 <= size; end += 4) {
    if (!is_bare_key_byte(data[end])) return end;
    if (!is_bare_key_byte(data[end + 1])) return end + 1;
    if (!is_bare_key_byte(data[end + 2])) return end + 2;
    if (!is_bare_key_byte(data[end + 3])) return end + 3;
  }
  while (end < size && is_bare_key_byte(data[end])) ++end;
  return end;
}

// The ASCII control bytes: those below a space, and delete. Comments and
// strings may hold a tab but no other. words::control (word_scan.h) makes
// the same test on a block at a time.
constexpr bool is_control_byte(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F;
}
constexpr bool is_control_byte(char c) {
  return is_control_byte(static_cast<unsigned char>(c));
}
constexpr bool is_control_byte_but_tab(char c) {
  return c != '\t' && is_control_byte(c);
}

// ---------------------------------------------------------------------------
// String content
// ---------------------------------------------------------------------------

// What the string decoders pass through as it stands, as tables, so the
// runs of plain content, by far most of any string, cost one load and one
// test a byte. A string holds no control byte but a tab, and a line feed
// when it is multi-line; besides those a class refuses at most two bytes,
// `stop` and `also`, which lets a run be skipped a block at a time.
struct StringByteClass {
  std::array<bool, 256> plain;
  char stop;
  char also;
};

constexpr StringByteClass string_byte_class(bool multiline, char stop,
                                            char also) {
  StringByteClass made{{}, stop, also};
  for (unsigned c = 0; c < 256; ++c) {
    const auto byte = static_cast<unsigned char>(c);
    const bool allowed =
        !is_control_byte(byte) || byte == '\t' || (multiline && byte == '\n');
    made.plain[c] = allowed && byte != static_cast<unsigned char>(stop) &&
                    byte != static_cast<unsigned char>(also);
  }
  return made;
}

// Content of a basic string: escapes and the closing quote stop a run.
inline constexpr StringByteClass kBasicStringPlain =
    string_byte_class(/*multiline=*/false, '"', '\\');
// A multi-line one: its closing quotes are found by the cutter, and a
// carriage return, a control byte, stops a run since it must come before a
// line feed.
inline constexpr StringByteClass kMultilineBasicStringPlain =
    string_byte_class(/*multiline=*/true, '\\', '\\');
inline constexpr StringByteClass kLiteralStringAllowed =
    string_byte_class(/*multiline=*/false, '\'', '\'');
// Delete stands for "no further stop": it is a control byte already.
inline constexpr StringByteClass kMultilineLiteralStringPlain =
    string_byte_class(/*multiline=*/true, '\x7F', '\x7F');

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

// The block scan is in word_scan.h, included above: the UTF-8 check shares
// it.

}  // namespace quorin
