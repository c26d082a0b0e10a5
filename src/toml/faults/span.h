// SPDX-License-Identifier: Apache-2.0
// Where a token, a value or a fault sits: a byte range of the whole text.
// Nothing below the rendering carries a line or a column; render.h works
// them out from a span only when a fault is turned into text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace quorin {

// A byte range of the whole configuration text, start inclusive, end
// exclusive; a leading byte order mark is counted.
struct Span {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const Span&, const Span&) = default;
};

// The part of `text` that `span` covers, as much of it as lies inside: a
// placeholder's span may stand past the end of the text.
inline std::string_view text_of(std::string_view text, Span span) {
  const std::size_t start = std::min(span.start, text.size());
  return text.substr(start, std::clamp(span.end, start, text.size()) - start);
}

}  // namespace quorin
