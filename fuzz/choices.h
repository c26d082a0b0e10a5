// SPDX-License-Identifier: Apache-2.0
// The fuzzer's source of decisions for the documents it writes.
#pragma once

#include <cstdint>
#include <string_view>

namespace quorin::fuzz {

// A small deterministic stream of choices, seeded from the input, so one
// input always gives the same document and a reproducer stays a reproducer.
class Choices {
 public:
  // With `steer`, the choices are read from the bytes themselves, one byte
  // or two per choice, so the fuzzer's mutations change a generated
  // document piece by piece; past the end they come from the seeded stream.
  explicit Choices(std::string_view text, bool steer = false)
      : steer_(steer ? text : std::string_view()) {
    for (const char ch : text) {
      state_ = (state_ ^ static_cast<unsigned char>(ch)) * 0x100000001B3ull;
    }
    state_ ^= text.size();
  }
  std::uint32_t next(std::uint32_t bound) {
    if (!steer_.empty()) {
      std::uint32_t value = static_cast<unsigned char>(steer_[0]);
      steer_.remove_prefix(1);
      if (bound > 256 && !steer_.empty()) {
        value = (value << 8) | static_cast<unsigned char>(steer_[0]);
        steer_.remove_prefix(1);
      }
      return value % bound;
    }
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>((state_ >> 33) % bound);
  }

 private:
  std::string_view steer_;
  std::uint64_t state_ = 0xCBF29CE484222325ull;
};

}  // namespace quorin::fuzz
