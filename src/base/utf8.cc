// SPDX-License-Identifier: Apache-2.0
#include "base/utf8.h"

#include <cstddef>
#include <cstdint>

#include "base/word_scan.h"

namespace quorin {
namespace {

// One step of UTF-8 decoding: a well-formed sequence of `length` bytes, or
// an ill-formed one whose maximal subpart is `length` bytes long.
struct Utf8Step {
  bool valid;
  std::size_t length;
};

Utf8Step decode_at(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(bytes[i]);
  };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {true, 1};
  std::size_t trailing = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trailing = 1;
  } else if (lead == 0xE0) {
    trailing = 2;
    low = 0xA0;  // shorter forms are overlong
  } else if (lead == 0xED) {
    trailing = 2;
    high = 0x9F;  // U+D800..U+DFFF are surrogates
  } else if (lead >= 0xE1 && lead <= 0xEF) {
    trailing = 2;
  } else if (lead == 0xF0) {
    trailing = 3;
    low = 0x90;  // shorter forms are overlong
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    trailing = 3;
  } else if (lead == 0xF4) {
    trailing = 3;
    high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {false, 1};
  }
  for (std::size_t i = 1; i <= trailing; ++i) {
    if (at + i >= bytes.size()) return {false, i};
    const unsigned char next = byte(at + i);
    const unsigned char lo = i == 1 ? low : 0x80;
    const unsigned char hi = i == 1 ? high : 0xBF;
    if (next < lo || next > hi) return {false, i};
  }
  return {true, trailing + 1};
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    // A configuration is mostly ASCII, and the whole text is checked before
    // it is read: pass eight such bytes at a time.
    at = words::find(
        bytes.data(), at, bytes.size(),
        [](std::uint64_t word) { return words::non_ascii(word); },
        [](unsigned char byte) { return byte >= 0x80; });
    if (at == bytes.size()) break;
    const Utf8Step step = decode_at(bytes, at);
    if (!step.valid) return false;
    at += step.length;
  }
  return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const Utf8Step step = decode_at(bytes, at);
    if (step.valid) {
      out.append(bytes.substr(at, step.length));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    at += step.length;
  }
  return out;
}

}  // namespace quorin
