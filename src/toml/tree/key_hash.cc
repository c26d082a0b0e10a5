// SPDX-License-Identifier: Apache-2.0
#include "toml/tree/key_hash.h"

#include <chrono>
#include <cstdint>
#include <cstring>

namespace quorin {
namespace {

// A 64-by-64-bit product folded to 64 bits: every input bit reaches every
// output bit, which a plain multiply does not give.
std::uint64_t fold_multiply(std::uint64_t a, std::uint64_t b) {
  __extension__ using Wide = unsigned __int128;
  const Wide product = static_cast<Wide>(a) * b;
  return static_cast<std::uint64_t>(product) ^
         static_cast<std::uint64_t>(product >> 64);
}

constexpr std::uint64_t kMix0 = 0xa0761d6478bd642fULL;
constexpr std::uint64_t kMix1 = 0xe7037ed1a0b428dbULL;
constexpr std::uint64_t kMix2 = 0x8ebc6af09c88c6e3ULL;

// Chosen once per process from the clock and the load address, neither of
// which a configuration file can know in advance. Two words, so that a short
// key's two halves go under different seeds and swapping them changes the
// hash.
struct Seeds {
  std::uint64_t first;
  std::uint64_t second;
};

Seeds make_seeds() {
  static const int anchor = 0;
  const auto ticks = static_cast<std::uint64_t>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  const auto address =
      static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&anchor));
  const std::uint64_t first = fold_multiply(ticks ^ kMix0, address ^ kMix1);
  return Seeds{first, fold_multiply(first ^ kMix2, kMix1)};
}

const Seeds& process_seeds() {
  static const Seeds seeds = make_seeds();
  return seeds;
}

std::uint64_t load_word(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

std::uint64_t load_half_word(const char* bytes) {
  std::uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

}  // namespace

std::size_t KeyHash::operator()(std::string_view key) const noexcept {
  const Seeds& seeds = process_seeds();
  const char* bytes = key.data();
  const std::size_t size = key.size();
  if (size <= 16) {
    // Most keys are short: two words of the key, overlapping when it is
    // shorter than 16 bytes, under the two seeds in one product, then the
    // length folded in with a second.
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    if (size >= 8) {
      a = load_word(bytes);
      b = load_word(bytes + size - 8);
    } else if (size >= 4) {
      a = load_half_word(bytes);
      b = load_half_word(bytes + size - 4);
    } else if (size > 0) {
      a = std::uint64_t{static_cast<unsigned char>(bytes[0])} << 16 |
          std::uint64_t{static_cast<unsigned char>(bytes[size / 2])} << 8 |
          std::uint64_t{static_cast<unsigned char>(bytes[size - 1])};
    }
    __extension__ using Wide = unsigned __int128;
    const Wide product = static_cast<Wide>(a ^ seeds.first ^ kMix1) *
                         (b ^ seeds.second);
    return static_cast<std::size_t>(
        fold_multiply(static_cast<std::uint64_t>(product) ^ kMix0 ^ size,
                      static_cast<std::uint64_t>(product >> 64) ^ kMix1));
  }
  std::uint64_t h = seeds.first ^ fold_multiply(size, kMix0);
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    h = fold_multiply(load_word(bytes + i) ^ kMix1, h ^ kMix2);
  }
  if (i < size) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes + i, size - i);
    h = fold_multiply(word ^ kMix2, h ^ kMix1);
  }
  return static_cast<std::size_t>(fold_multiply(h, kMix0));
}

}  // namespace quorin
