// libFuzzer entry point for the configuration reading path, run the way the
// tool runs it: the strict UTF-8 check that read_text_file applies, then
// parse_purge_config, then on a fault the report text the user would see.
// Sanitizers catch memory and undefined-behaviour faults; the checks below
// catch wrong answers, each ending in a trap with a line on stderr saying
// which property broke.
//
// Two kinds of check run on every input:
//  - Properties of any read of the raw bytes: a fault's span lies inside the
//    text, it carries the text, and its frame names an existing line and
//    shows that line; the frame is recomputed here from the line and column
//    rules and must match byte for byte, as must the chain's indentation.
//  - A string oracle: the bytes, taken as the wanted value of lancedb_path,
//    are written out by this harness in each TOML string form that can hold
//    them (escaping where needed, mixing escape forms), and the reader must
//    hand back exactly those bytes. The harness knows the answer, so no
//    second reader is needed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/parse_error.h"
#include "config/purge_config.h"
#include "report/error_chain.h"
#include "report/system_error.h"

namespace quorin {
namespace {

constexpr std::string_view kContext =
    "impossible de parser la configuration TOML: config_quorin.toml";

// Generated documents grow several-fold over their input; past this size
// the oracle adds time without reaching new code.
constexpr std::size_t kMaxOracleInput = 16 * 1024;

// Bytes shown in a diagnostic, printable ASCII as is, the rest as \xHH, so a
// failure can be turned into a golden case by hand.
std::string c_string(std::string_view bytes) {
  std::string out;
  for (const char ch : bytes) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte == '\\' || byte == '"') {
      out += '\\';
      out += ch;
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += ch;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    }
  }
  return out;
}

[[noreturn]] void broken(std::string_view property, std::string_view text,
                         std::string_view detail) {
  std::fprintf(stderr, "\n==quorin invariant== %.*s\n  text: \"%s\"\n%.*s\n",
               static_cast<int>(property.size()), property.data(),
               c_string(text).c_str(), static_cast<int>(detail.size()),
               detail.data());
  std::fflush(stderr);
  __builtin_trap();
}

void require(bool holds, std::string_view property, std::string_view text,
             std::string_view detail = {}) {
  if (!holds) broken(property, text, detail);
}

std::string show_pair(std::string_view want_label, std::string_view want,
                      std::string_view got_label, std::string_view got) {
  return "  " + std::string(want_label) + ": \"" + c_string(want) + "\"\n  " +
         std::string(got_label) + ": \"" + c_string(got) + "\"";
}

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

struct Outcome {
  std::optional<std::string> path;
  std::string message;
  std::optional<Span> span;
};

Outcome read_once(std::string_view text) {
  auto config = parse_purge_config(text);
  if (config) return {std::move(config->lancedb_path), {}, std::nullopt};
  return {std::nullopt, config.error().message(), config.error().span()};
}

void check_raw(std::string_view text) {
  auto config = parse_purge_config(text);
  const Outcome again = read_once(text);
  if (config) {
    require(again.path.has_value() && *again.path == config->lancedb_path,
            "second read of the same text differs", text);
    require(is_valid_utf8(config->lancedb_path),
            "decoded lancedb_path is not UTF-8", text,
            "  value: \"" + c_string(config->lancedb_path) + "\"");
    return;
  }
  const ConfigParseError& fault = config.error();
  require(!again.path && again.message == fault.message() &&
              again.span == fault.span(),
          "second read of the same text differs", text,
          show_pair("first", fault.message(), "second",
                    again.path ? "success" : again.message));
  check_fault(fault, text);
}

// --- The string oracle ----------------------------------------------------

struct CodePoint {
  std::uint32_t value;
  std::string_view bytes;
};

// The text is valid UTF-8 here, so lead bytes give the lengths.
std::vector<CodePoint> code_points(std::string_view text) {
  std::vector<CodePoint> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    std::uint32_t value = lead;
    if (lead >= 0xF0) {
      length = 4, value = lead & 0x07u;
    } else if (lead >= 0xE0) {
      length = 3, value = lead & 0x0Fu;
    } else if (lead >= 0xC0) {
      length = 2, value = lead & 0x1Fu;
    }
    for (std::size_t k = 1; k < length; ++k) {
      value = (value << 6) |
              (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    }
    out.push_back({value, text.substr(i, length)});
    i += length;
  }
  return out;
}

// A small deterministic stream of choices, seeded from the input, so one
// input always gives the same document and a reproducer stays a reproducer.
class Choices {
 public:
  explicit Choices(std::string_view text) {
    for (const char ch : text) {
      state_ = (state_ ^ static_cast<unsigned char>(ch)) * 0x100000001B3ull;
    }
    state_ ^= text.size();
  }
  std::uint32_t next(std::uint32_t bound) {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>((state_ >> 33) % bound);
  }

 private:
  std::uint64_t state_ = 0xCBF29CE484222325ull;
};

void append_hex(std::string& out, std::uint32_t value, int digits,
                bool upper) {
  static constexpr char kLower[] = "0123456789abcdef";
  static constexpr char kUpper[] = "0123456789ABCDEF";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    const std::uint32_t nibble = (value >> shift) & 0xFu;
    out += upper ? kUpper[nibble] : kLower[nibble];
  }
}

// One of the escapes that stand for `value`, in basic strings of either kind.
void append_escape(std::string& out, std::uint32_t value, Choices& choices) {
  const bool upper = choices.next(2) == 0;
  std::uint32_t form = choices.next(4);
  if (form == 0) {
    switch (value) {
      case 0x08: out += "\\b"; return;
      case 0x09: out += "\\t"; return;
      case 0x0A: out += "\\n"; return;
      case 0x0C: out += "\\f"; return;
      case 0x0D: out += "\\r"; return;
      case 0x1B: out += "\\e"; return;
      case 0x22: out += "\\\""; return;
      case 0x5C: out += "\\\\"; return;
      default: form = 1; break;
    }
  }
  if (form == 1 && value < 0x100) {
    out += "\\x";
    append_hex(out, value, 2, upper);
  } else if (form <= 2 && value < 0x10000) {
    out += "\\u";
    append_hex(out, value, 4, upper);
  } else {
    out += "\\U";
    append_hex(out, value, 8, upper);
  }
}

bool is_control(std::uint32_t value) {
  return (value < 0x20 && value != 0x09) || value == 0x7F;
}

bool is_blank_or_line_end(std::uint32_t value) {
  return value == ' ' || value == '\t' || value == '\n' || value == '\r';
}

std::string basic_string(const std::vector<CodePoint>& points,
                         Choices& choices) {
  std::string out = "\"";
  for (const CodePoint& point : points) {
    const bool must_escape =
        is_control(point.value) || point.value == '"' || point.value == '\\';
    if (must_escape || choices.next(6) == 0) {
      append_escape(out, point.value, choices);
    } else {
      out += point.bytes;
    }
  }
  out += "\"";
  return out;
}

std::string multiline_basic_string(const std::vector<CodePoint>& points,
                                   Choices& choices) {
  std::string out = choices.next(2) == 0 ? "\"\"\"\n" : "\"\"\"\r\n";
  std::size_t raw_quotes = 0;  // three in a row would close the string
  for (std::size_t i = 0; i < points.size(); ++i) {
    const std::uint32_t value = points[i].value;
    const bool crlf = value == '\r' && i + 1 < points.size() &&
                      points[i + 1].value == '\n';
    // A line-ending backslash drops the blanks and line ends after it, so it
    // may only stand before a character that is not one of them.
    if (!is_blank_or_line_end(value) && choices.next(8) == 0) {
      static constexpr std::string_view kFolds[] = {
          "\\\n", "\\ \t\n  \n\t", "\\\r\n\r\n", "\\\t \r\n \n"};
      out += kFolds[choices.next(4)];
      raw_quotes = 0;
    }
    bool raw = choices.next(6) != 0;
    if (value == '"') {
      raw = raw && raw_quotes < 2;
    } else if (value == '\\' || (is_control(value) && value != '\n' && !crlf)) {
      raw = false;
    }
    if (!raw) {
      append_escape(out, value, choices);
      raw_quotes = 0;
      continue;
    }
    out += points[i].bytes;
    raw_quotes = value == '"' ? raw_quotes + 1 : 0;
    if (crlf) {
      out += "\n";
      ++i;
    }
  }
  out += "\"\"\"";
  return out;
}

std::optional<std::string> literal_string(const std::vector<CodePoint>& points) {
  std::string out = "'";
  for (const CodePoint& point : points) {
    if (is_control(point.value) || point.value == '\'') return std::nullopt;
    out += point.bytes;
  }
  out += "'";
  return out;
}

std::optional<std::string> multiline_literal_string(
    std::string_view text, const std::vector<CodePoint>& points,
    Choices& choices) {
  if (text.find("'''") != std::string_view::npos) return std::nullopt;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const std::uint32_t value = points[i].value;
    if (value == '\r') {
      if (i + 1 == points.size() || points[i + 1].value != '\n') {
        return std::nullopt;
      }
    } else if (is_control(value) && value != '\n') {
      return std::nullopt;
    }
  }
  std::string out = choices.next(2) == 0 ? "'''\n" : "'''\r\n";
  out += text;
  out += "'''";
  return out;
}

// The assignment of `value` to lancedb_path inside a document that varies
// around it in ways that must not change the answer.
std::string document_around(std::string_view value, Choices& choices) {
  static constexpr std::string_view kKeys[] = {
      "lancedb_path", "\"lancedb_path\"", "'lancedb_path'",
      "\"lancedb\\u005Fpath\"", "\"lanc\\x65db_path\"", "\"\\u006cancedb_path\""};
  static constexpr std::string_view kEquals[] = {" = ", "=", "\t=  ", " =\t"};
  static constexpr std::string_view kBefore[] = {
      "",
      "# store of the vector index\n",
      "a = 1\nb.c = [1, 2.5, { d = true }]\n",
      "\n\r\n \t\n",
      "z = 1979-05-27T07:32:00Z\n",
  };
  static constexpr std::string_view kAfter[] = {
      "",
      "\n",
      "\r\n",
      " # trailing comment\n",
      "\n[other]\nlancedb_path = 5\n",
      "\n[[jobs]]\nname = 'x'\n[db]\nlancedb_path = true\n",
  };
  std::string doc;
  if (choices.next(5) == 0) doc += "\xEF\xBB\xBF";
  doc += kBefore[choices.next(static_cast<std::uint32_t>(std::size(kBefore)))];
  doc += kKeys[choices.next(static_cast<std::uint32_t>(std::size(kKeys)))];
  doc += kEquals[choices.next(static_cast<std::uint32_t>(std::size(kEquals)))];
  doc += value;
  doc += kAfter[choices.next(static_cast<std::uint32_t>(std::size(kAfter)))];
  return doc;
}

void expect_value(std::string_view input, std::string_view form,
                  const std::string& doc) {
  auto config = parse_purge_config(doc);
  if (!config) {
    require(false, "a string written by the harness is refused", input,
            "  form: " + std::string(form) + "\n  document: \"" +
                c_string(doc) + "\"\n  report:\n" +
                config.error().render_to_string());
  }
  require(config->lancedb_path == input,
          "a string written by the harness decodes to other bytes", input,
          "  form: " + std::string(form) + "\n  document: \"" + c_string(doc) +
              "\"\n" + show_pair("want", input, "got", config->lancedb_path));
}

void check_oracle(std::string_view text) {
  if (text.size() > kMaxOracleInput) return;
  const std::vector<CodePoint> points = code_points(text);
  Choices choices(text);
  expect_value(text, "basic",
               document_around(basic_string(points, choices), choices));
  expect_value(text, "multi-line basic",
               document_around(multiline_basic_string(points, choices),
                               choices));
  if (auto literal = literal_string(points)) {
    expect_value(text, "literal", document_around(*literal, choices));
  }
  if (auto literal = multiline_literal_string(text, points, choices)) {
    expect_value(text, "multi-line literal",
                 document_around(*literal, choices));
  }
}

}  // namespace
}  // namespace quorin

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // A call-stack listing in every chain would make each run slow and each
  // report longer than the one users see by default.
  unsetenv("QUORIN_BACKTRACE");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // read_text_file refuses anything else before the reader sees it.
  if (!quorin::is_valid_utf8(text)) return 0;
  quorin::check_raw(text);
  quorin::check_oracle(text);
  return 0;
}
