// The strict UTF-8 check the conformance printer runs before reading TOML,
// so that it refuses what the tool's file read refuses. Strict means: every
// sequence is the shortest form of its code point, no surrogate (U+D800 to
// U+DFFF) is encoded, and nothing lies above U+10FFFF.
#pragma once

#include <string_view>

namespace quorin {

bool is_strict_utf8(std::string_view bytes);

}  // namespace quorin
