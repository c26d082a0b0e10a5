// SPDX-License-Identifier: Apache-2.0
// The scans that pass runs of uninteresting bytes eight at a time, for the
// reader's token cutter and for the UTF-8 check. They sit here, in the
// lowest library, so that both can use them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quorin {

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
