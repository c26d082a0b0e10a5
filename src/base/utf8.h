// SPDX-License-Identifier: Apache-2.0
// Strict UTF-8, for the texts the tool takes in and shows: its arguments,
// the configuration file, and the C library's error descriptions.
#pragma once

#include <string>
#include <string_view>

namespace quorin {

// No overlong forms, no surrogates, nothing above U+10FFFF.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// The bytes with each maximal invalid subpart replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

}  // namespace quorin
