// Line and column of a fault position, worked out only when a fault is
// rendered: no index of line starts is kept. The frame itself is written by
// ConfigParseError::render (render.cc).
#pragma once

#include <cstddef>
#include <string_view>

namespace quorin {

// Both counted from 0. Lines are separated by line feeds alone; the column
// counts characters from the line start, or bytes when the position starts
// inside a multi-byte character; a position past the last byte is measured
// from the last byte.
struct LineColumn {
  std::size_t line = 0;
  std::size_t column = 0;
};

LineColumn locate(std::string_view text, std::size_t start);

}  // namespace quorin
