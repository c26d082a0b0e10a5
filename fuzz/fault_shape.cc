// SPDX-License-Identifier: Apache-2.0
// The shape of every fault: its span lies inside the text, it carries the
// text, its frame names an existing line and shows that line; the frame is
// recomputed here from the line and column rules and must match byte for
// byte, as must the chain's indentation. A configuration that reads has a
// lancedb_path of valid UTF-8.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "checks.h"
#include "config/purge_config.h"
#include "invariant.h"
#include "report/error_chain.h"
#include "toml/faults/parse_error.h"

namespace quorin::fuzz {
namespace {

// Line and column, both from 0, of a span start: the start is clamped to the
// last byte, the line begins after the last line feed before it, and the
// column counts characters up to and including that byte, or bytes when
// those do not form whole characters.
struct Position {
  std::size_t line = 0;
  std::size_t column = 0;
};

std::size_t count_characters(std::string_view valid) {
  std::size_t count = 0;
  for (const char ch : valid) {
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++count;
  }
  return count;
}

Position position_of(std::string_view text, std::size_t start) {
  const std::size_t n = text.size();
  if (n == 0) return {0, start};
  const std::size_t p = start < n - 1 ? start : n - 1;
  const std::size_t beyond = start - p;
  std::size_t line_start = 0;
  std::size_t line = 0;
  for (std::size_t i = 0; i < p; ++i) {
    if (text[i] == '\n') {
      line_start = i + 1;
      ++line;
    }
  }
  const std::string_view through = text.substr(line_start, p - line_start + 1);
  const std::size_t column = is_valid_utf8(through)
                                 ? count_characters(through) - 1
                                 : p - line_start;
  return {line, column + beyond};
}

// The pieces of the text between line feeds; an empty text is one piece.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t from = 0;
  for (;;) {
    const std::size_t line_feed = text.find('\n', from);
    if (line_feed == std::string_view::npos) {
      lines.push_back(text.substr(from));
      return lines;
    }
    lines.push_back(text.substr(from, line_feed - from));
    from = line_feed + 1;
  }
}

std::string expected_rendering(const ConfigParseError& fault,
                               std::string_view text) {
  std::string out;
  if (fault.span()) {
    const Span span = *fault.span();
    const Position at = position_of(text, span.start);
    const std::vector<std::string_view> lines = split_lines(text);
    const std::string_view shown = lines.at(at.line);
    const std::string number = std::to_string(at.line + 1);
    const std::string gutter(number.size() + 1, ' ');
    const std::size_t room =
        shown.size() > at.column ? shown.size() - at.column : 0;
    std::size_t carets = span.end - span.start;
    if (room < carets) carets = room;
    if (carets == 0) carets = 1;
    out += "TOML parse error at line " + number + ", column " +
           std::to_string(at.column + 1) + "\n";
    out += gutter + "|\n";
    out += number + " | ";
    out += shown;
    out += "\n";
    out += gutter + "|" + std::string(at.column + 1, ' ') +
           std::string(carets, '^') + "\n";
  }
  out += fault.message();
  out += "\n";
  return out;
}

std::string indent_cause(std::string_view cause) {
  std::string out = "    ";
  for (const char ch : cause) {
    out += ch;
    if (ch == '\n') out += "    ";
  }
  return out;
}

std::string_view nth_line(std::string_view text, std::size_t index) {
  std::size_t from = 0;
  for (std::size_t i = 0; i < index; ++i) {
    const std::size_t line_feed = text.find('\n', from);
    if (line_feed == std::string_view::npos) return {};
    from = line_feed + 1;
  }
  const std::size_t line_feed = text.find('\n', from);
  return text.substr(from, line_feed == std::string_view::npos
                               ? std::string_view::npos
                               : line_feed - from);
}

}  // namespace

// The properties every fault leaving the reader has, whatever the text.
void check_fault(const ConfigParseError& fault, std::string_view text) {
  require(fault.input() != nullptr, "fault carries no input", text);
  require(*fault.input() == text, "fault input differs from the text", text,
          show_pair("text", text, "input", *fault.input()));
  require(!fault.message().empty(), "fault message is empty", text);
  require(fault.message().find('\n') == std::string::npos,
          "fault message holds a line feed", text, fault.message());
  require(is_valid_utf8(fault.message()), "fault message is not UTF-8", text,
          fault.message());

  const std::size_t line_feeds =
      static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  if (fault.span()) {
    const Span span = *fault.span();
    const std::string where = "  span: " + std::to_string(span.start) + ".." +
                              std::to_string(span.end) + " of " +
                              std::to_string(text.size()) + " bytes";
    require(span.start <= span.end, "span starts after its end", text, where);
    require(span.end <= text.size(), "span ends past the text", text, where);
    if (fault.message() == "missing field `lancedb_path`") {
      require(span == Span{0, 0}, "missing field not at the root's span", text,
              where);
    }
  }

  const std::string rendered = fault.render_to_string();
  require(rendered == fault.render_to_string(),
          "rendering differs between two calls", text, rendered);
  require(!rendered.empty() && rendered.back() == '\n',
          "rendering does not end with a line feed", text, rendered);
  require(is_valid_utf8(rendered), "rendering is not UTF-8", text, rendered);

  if (fault.span()) {
    // "TOML parse error at line N, column C", then the bar, then "N | S".
    constexpr std::string_view kHeader = "TOML parse error at line ";
    require(rendered.starts_with(kHeader), "frame header missing", text,
            rendered);
    std::size_t i = kHeader.size();
    std::size_t number = 0;
    const std::size_t digits_from = i;
    while (i < rendered.size() && rendered[i] >= '0' && rendered[i] <= '9') {
      number = number * 10 + static_cast<std::size_t>(rendered[i] - '0');
      ++i;
      require(i - digits_from <= 20, "frame line number too long", text,
              rendered);
    }
    require(i > digits_from && rendered[digits_from] != '0',
            "frame line number malformed", text, rendered);
    require(number >= 1 && number <= line_feeds + 1,
            "frame names a line the text does not have", text, rendered);
    const std::string prefix = std::to_string(number) + " | ";
    const std::string_view third = nth_line(rendered, 2);
    require(third.starts_with(prefix), "frame source line lacks its gutter",
            text, rendered);
    const std::string_view want_line = nth_line(text, number - 1);
    require(third.substr(prefix.size()) == want_line,
            "frame shows another source line", text,
            show_pair("line", want_line, "shown", third.substr(prefix.size())));
  } else {
    require(rendered == fault.message() + "\n",
            "fault without span renders more than its message", text,
            rendered);
  }

  const std::string want = expected_rendering(fault, text);
  require(rendered == want, "frame differs from its line and column rules",
          text, show_pair("want", want, "got", rendered));

  // The chain as report_failure gets it.
  const ErrorChain chain = ErrorChain::wrap(fault, std::string(kContext));
  const std::string report = "Error: " + chain.render_to_string() + "\n";
  const std::string want_report = "Error: " + std::string(kContext) +
                                  "\n\nCaused by:\n" + indent_cause(want) +
                                  "\n";
  require(report == want_report, "failure report differs", text,
          show_pair("want", want_report, "got", report));
  require(report.ends_with("\n    \n"),
          "report does not end with the indent line", text, report);
}

// The text as the tool reads it: held in a shared string that the fault may
// keep, released by the caller before the fault is looked at, so that
// AddressSanitizer sees any read of a buffer the fault does not own.
void check_raw(std::string_view text) {
  auto shared = held(text);
  auto config = parse_purge_config(shared);
  shared.reset();
  if (config) {
    require(is_valid_utf8(config->lancedb_path),
            "decoded lancedb_path is not UTF-8", text,
            "  value: \"" + c_string(config->lancedb_path) + "\"");
    return;
  }
  check_fault(config.error(), text);
}

}  // namespace quorin::fuzz
