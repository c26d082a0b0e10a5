// SPDX-License-Identifier: Apache-2.0
// The one scan that passes runs of uninteresting bytes a block at a time,
// for the reader's token cutter, its string decoders and the UTF-8 check.
// It sits here, in the lowest library, so that all of them can use it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorin {

// A block of text is tested for the few bytes that end a run; each test
// gives the marks of the bytes it finds, and the first mark is the first
// such byte. With SSE2 a block is sixteen bytes and a mark one bit; without
// it, a 64-bit word on a little-endian machine, marked in each byte's high
// bit. Elsewhere the scan goes a byte at a time, since a word's first
// marked byte is its lowest-addressed one only on a little-endian machine.
namespace words {

#if defined(__SSE2__)

using Block = __m128i;
using Marks = unsigned;
inline constexpr std::size_t kWidth = 16;

inline Block load(const char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
inline Marks marks_of(Block found) {
  return static_cast<unsigned>(_mm_movemask_epi8(found));
}
inline Marks equal(Block block, char c) {
  return marks_of(_mm_cmpeq_epi8(block, _mm_set1_epi8(c)));
}
// Bytes of 0x80 and above: those outside ASCII.
inline Marks non_ascii(Block block) { return marks_of(block); }
// Bytes below 0x20 or equal to 0x7F: the control bytes, which include the
// line ends and the tab. Unsigned: a byte is at most 0x1F when the larger of
// it and 0x1F is 0x1F.
inline Marks control(Block block) {
  const __m128i last_control = _mm_set1_epi8(0x1F);
  return marks_of(_mm_or_si128(
      _mm_cmpeq_epi8(_mm_max_epu8(block, last_control), last_control),
      _mm_cmpeq_epi8(block, _mm_set1_epi8(0x7F))));
}
inline std::size_t first(Marks marks) {
  return static_cast<std::size_t>(std::countr_zero(marks));
}

// The marks of the last `left` bytes before `end` (4 <= left < 16), at
// most `end - begin` of them, in one or two loads that stay inside
// [begin, end): the sixteen that end the text, the bits before `end - left`
// shifted out, when the text holds them; else two of eight or of four,
// which overlap when they must. The rest of a block loaded short is zero,
// a control byte: its bits go.
template <class MarksOf>
[[gnu::always_inline]] inline Marks tail_marks(const char* begin,
                                               const char* end,
                                               std::size_t left,
                                               MarksOf marks) {
  if (end - begin >= 16) return marks(load(end - 16)) >> (16 - left);
  const char* const at = end - left;
  if (left >= 8) {
    const auto eight = [&](const char* from) {
      return marks(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from))) &
             0xFFu;
    };
    return eight(at) | eight(end - 8) << (left - 8);
  }
  const auto four = [&](const char* from) {
    int word = 0;
    std::memcpy(&word, from, 4);
    return marks(_mm_cvtsi32_si128(word)) & 0xFu;
  };
  return four(at) | four(end - 4) << (left - 4);
}

#elif defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__

using Block = std::uint64_t;
using Marks = std::uint64_t;
inline constexpr std::size_t kWidth = 8;
inline constexpr std::uint64_t kOnes = 0x0101010101010101u;
inline constexpr std::uint64_t kHighs = 0x8080808080808080u;

inline Block load(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}
// The bytes of `word` below `limit` (at most 0x80). Above the lowest such
// byte a borrow may mark others too, so only the lowest mark is exact,
// which is all a search needs.
constexpr Marks below(Block word, std::uint8_t limit) {
  return (word - kOnes * limit) & ~word & kHighs;
}
constexpr Marks equal(Block word, char c) {
  return below(word ^ (kOnes * static_cast<unsigned char>(c)), 1);
}
constexpr Marks non_ascii(Block word) { return word & kHighs; }
constexpr Marks control(Block word) {
  return below(word, 0x20) | equal(word, '\x7F');
}
inline std::size_t first(Marks marks) {
  return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
}

#endif

// The first byte of data[pos, size) that `stops` at, or `size`. Whole
// blocks are tested with `marks`, whose first mark must be the first byte
// `stops` at (the tests above give exactly that); the bytes after the last
// whole block are decided with the marks of the SSE2 tail, or by `stops`
// one at a time.
template <class MarksOf, class Stops>
[[gnu::always_inline]] inline std::size_t find(const char* data,
                                               std::size_t pos,
                                               std::size_t size,
                                               MarksOf marks, Stops stops) {
#if defined(__SSE2__) || \
    (defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
  for (; pos + kWidth <= size; pos += kWidth) {
    const Marks hits = marks(load(data + pos));
    if (hits != 0) return pos + first(hits);
  }
#endif
#if defined(__SSE2__)
  if (pos + 4 <= size) {
    const Marks hits = tail_marks(data, data + size, size - pos, marks);
    return hits != 0 ? pos + first(hits) : size;
  }
#endif
  while (pos < size && !stops(static_cast<unsigned char>(data[pos]))) ++pos;
  return pos;
}

}  // namespace words

}  // namespace quorin
