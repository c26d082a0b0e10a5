// Byte-level logic shared by the reader's cutter and decoders and by the
// UTF-8 check: which bytes belong to which class, and the scans that pass
// runs of uninteresting bytes eight at a time.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// ---------------------------------------------------------------------------
// Word-at-a-time scans
// ---------------------------------------------------------------------------

// A 64-bit word of text is tested for the few bytes that end a run with a
// handful of arithmetic steps; each test marks a byte by its high bit.
namespace words {

inline constexpr std::uint64_t kOnes = 0x0101010101010101u;
inline constexpr std::uint64_t kHighs = 0x8080808080808080u;
// The first marked byte of a word is its lowest-addressed one only on a
// little-endian machine; elsewhere the scans go a byte at a time.
inline constexpr bool kEnabled = std::endian::native == std::endian::little;

inline std::uint64_t load(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The bytes of `word` below `limit` (at most 0x80). Above the lowest such
// byte a borrow may mark others too, so only the lowest mark is exact,
// which is all a search needs.
constexpr std::uint64_t below(std::uint64_t word, std::uint8_t limit) {
  return (word - kOnes * limit) & ~word & kHighs;
}
constexpr std::uint64_t equal(std::uint64_t word, char c) {
  return below(word ^ (kOnes * static_cast<unsigned char>(c)), 1);
}
// Bytes of 0x80 and above: those outside ASCII.
constexpr std::uint64_t non_ascii(std::uint64_t word) { return word & kHighs; }
// Bytes below 0x20 or equal to 0x7F: the control bytes, which include the
// line ends and the tab.
constexpr std::uint64_t control(std::uint64_t word) {
  return below(word, 0x20) | equal(word, '\x7F');
}

// The first byte of data[pos, size) that `stops` at, or `size`. Whole words
// are tested with `marks`, whose lowest mark must be the first byte `stops`
// at (the masks above give exactly that); the bytes after the last whole
// word are decided by `stops` one at a time.
template <class Marks, class Stops>
[[gnu::always_inline]] inline std::size_t find(const char* data,
                                               std::size_t pos,
                                               std::size_t size, Marks marks,
                                               Stops stops) {
  if constexpr (kEnabled) {
    for (; pos + sizeof(std::uint64_t) <= size; pos += sizeof(std::uint64_t)) {
      const std::uint64_t hits = marks(load(data + pos));
      if (hits != 0) {
        return pos + static_cast<std::size_t>(std::countr_zero(hits)) / 8;
      }
    }
  }
  while (pos < size && !stops(static_cast<unsigned char>(data[pos]))) ++pos;
  return pos;
}

}  // namespace words
}  // namespace quorin
