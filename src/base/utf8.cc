// SPDX-License-Identifier: Apache-2.0
#include "base/utf8.h"

#include <cstddef>
#include <cstdint>

#include "base/word_scan.h"

namespace quorin {

Utf8Step decode_utf8_at(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(bytes[i]);
  };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {true, 1, lead};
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
    return {false, 1, 0};
  }
  // The lead's own bits: below its run of ones and the zero that ends it.
  char32_t code_point = lead & (0x3Fu >> trailing);
  for (std::size_t i = 1; i <= trailing; ++i) {
    if (at + i >= bytes.size()) return {false, i, 0};
    const unsigned char next = byte(at + i);
    const unsigned char lo = i == 1 ? low : 0x80;
    const unsigned char hi = i == 1 ? high : 0xBF;
    if (next < lo || next > hi) return {false, i, 0};
    code_point = (code_point << 6) | (next & 0x3Fu);
  }
  return {true, trailing + 1, code_point};
}


bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    // A configuration is mostly ASCII, and the whole text is checked before
    // it is read: pass such bytes a block at a time.
    at = words::find(
        bytes.data(), at, bytes.size(),
        [](words::Block block) { return words::non_ascii(block); },
        [](unsigned char byte) { return byte >= 0x80; });
    if (at == bytes.size()) break;
    const Utf8Step step = decode_utf8_at(bytes, at);
    if (!step.valid) return false;
    at += step.length;
  }
  return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const Utf8Step step = decode_utf8_at(bytes, at);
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
