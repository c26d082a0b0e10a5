// SPDX-License-Identifier: Apache-2.0
// Strict UTF-8, for the texts the tool takes in and shows: its arguments,
// the configuration file, and the C library's error descriptions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorin {

// One step of strict decoding at `at`, which lies inside `bytes`: a
// well-formed sequence of `length` bytes that encodes `code_point`, or an
// ill-formed one whose maximal subpart is `length` bytes long. Well formed
// means no overlong form, no surrogate, nothing above U+10FFFF.
struct Utf8Step {
  bool valid;
  std::size_t length;
  char32_t code_point;  // when valid
};
Utf8Step decode_utf8_at(std::string_view bytes, std::size_t at);

// Every sequence well formed.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// The bytes with each maximal invalid subpart replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

}  // namespace quorin
