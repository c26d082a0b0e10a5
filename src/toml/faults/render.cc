// SPDX-License-Identifier: Apache-2.0
#include "toml/faults/render.h"

#include <algorithm>
#include <optional>
#include <string>

#include "base/utf8.h"

namespace quorin {
namespace {

// Number of characters in `bytes` when they are valid UTF-8, otherwise
// nothing (the position then starts inside a character).
std::optional<std::size_t> count_utf8_characters(std::string_view bytes) {
  if (!is_valid_utf8(bytes)) return std::nullopt;
  return static_cast<std::size_t>(
      std::count_if(bytes.begin(), bytes.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      }));
}

std::string decimal(std::size_t value) { return std::to_string(value); }

// Where a position lies, both counted from 0, with the start of its line
// kept so the frame can show that line without scanning back a second time.
// Lines are separated by line feeds alone; the column counts characters from
// the line start, or bytes when the position starts inside a multi-byte
// character; a position past the last byte is measured from the last byte.
struct Located {
  std::size_t line = 0;
  std::size_t column = 0;
  std::size_t line_start = 0;
};

Located locate(std::string_view text, std::size_t start) {
  const std::size_t n = text.size();
  if (n == 0) return {0, start, 0};
  const std::size_t p = std::min(start, n - 1);
  const std::size_t beyond = start - p;

  // Scan back to the previous line feed; the byte at p itself is not looked
  // at, so a position on a line feed belongs to the line it ends.
  const std::size_t before = text.substr(0, p).rfind('\n');
  const std::size_t line_start = before == std::string_view::npos ? 0 : before + 1;
  const auto line = static_cast<std::size_t>(std::count(
      text.begin(), text.begin() + static_cast<std::ptrdiff_t>(line_start), '\n'));

  const std::string_view through = text.substr(line_start, p - line_start + 1);
  const std::optional<std::size_t> characters = count_utf8_characters(through);
  const std::size_t column = characters ? *characters - 1 : p - line_start;
  return {line, column + beyond, line_start};
}

}  // namespace

bool render_frame(TextSink& sink, std::string_view text, Span span) {
  const Located at = locate(text, span.start);
  std::size_t line_end = text.find('\n', at.line_start);
  if (line_end == std::string_view::npos) line_end = text.size();
  const std::string_view shown =
      text.substr(at.line_start, line_end - at.line_start);

  const std::string number = decimal(at.line + 1);
  const std::string gutter(number.size() + 1, ' ');
  const std::size_t room =
      shown.size() > at.column ? shown.size() - at.column : 0;
  const std::size_t carets =
      std::max<std::size_t>(std::min(room, span.end - span.start), 1);

  const std::string header = "TOML parse error at line " + number +
                             ", column " + decimal(at.column + 1) + "\n";
  const std::string marker = gutter + "|" + std::string(at.column + 1, ' ') +
                             std::string(carets, '^') + "\n";
  return sink.write(header) && sink.write(gutter + "|\n") &&
         sink.write(number + " | ") && sink.write(shown) &&
         sink.write("\n") && sink.write(marker);
}

}  // namespace quorin
