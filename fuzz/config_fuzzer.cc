// libFuzzer entry point for the configuration reading path, run the way the
// tool runs it: the strict UTF-8 check that read_text_file applies, then
// parse_purge_config, then on a fault the report text the user would see.
// Sanitizers catch memory and undefined-behaviour faults; the checks below
// catch wrong answers, each ending in a trap with a line on stderr saying
// which property broke.
//
// The checks that run on every input:
//  - Properties of any read of the raw bytes: a fault's span lies inside the
//    text, it carries the text, and its frame names an existing line and
//    shows that line; the frame is recomputed here from the line and column
//    rules and must match byte for byte, as must the chain's indentation.
//  - Moving the text: a blank line, a comment or a byte order mark put in
//    front changes no answer and moves every span by its own length, which
//    catches positions left relative to a token.
//  - A string oracle: the bytes, taken as the wanted value of lancedb_path,
//    are written out by this harness in each TOML string form that can hold
//    them (escaping where needed, mixing escape forms), and the reader must
//    hand back exactly those bytes.
//  - A number oracle: an integer and a float drawn from the bytes, written
//    with radix prefixes, signs, underscores and exponents, must be refused
//    as lancedb_path with the value, class and rendering the harness works
//    out itself, at the literal's span.
// The harness knows each answer, so no second reader is needed.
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

#include "config/parse_error.h"
#include "config/purge_config.h"
#include "report/error_chain.h"
#include "report/utf8.h"

namespace quorin {
namespace {

// The text held as the tool holds it, shared and immutable.
std::shared_ptr<const std::string> held(std::string_view text) {
  return std::make_shared<const std::string>(text);
}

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
  auto config = parse_purge_config(held(text));
  if (config) return {std::move(config->lancedb_path), {}, std::nullopt};
  return {std::nullopt, config.error().message(), config.error().span()};
}

// The text as the tool reads it: held in a shared string that the fault may
// keep, released by the caller before the fault is looked at, so a fault
// that viewed a buffer it does not hold shows under AddressSanitizer.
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
  // With `steer`, the choices are read from the bytes themselves, one byte
  // or two per choice, so the fuzzer's mutations change a generated
  // document piece by piece; past the end they come from the seeded stream.
  explicit Choices(std::string_view text, bool steer = false)
      : steer_(steer ? text : std::string_view()) {
    for (const char ch : text) {
      state_ = (state_ ^ static_cast<unsigned char>(ch)) * 0x100000001B3ull;
    }
    state_ ^= text.size();
  }
  std::uint32_t next(std::uint32_t bound) {
    if (!steer_.empty()) {
      std::uint32_t value = static_cast<unsigned char>(steer_[0]);
      steer_.remove_prefix(1);
      if (bound > 256 && !steer_.empty()) {
        value = (value << 8) | static_cast<unsigned char>(steer_[0]);
        steer_.remove_prefix(1);
      }
      return value % bound;
    }
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>((state_ >> 33) % bound);
  }

 private:
  std::string_view steer_;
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
struct Placed {
  std::string text;
  std::size_t value_start = 0;
};

Placed document_around(std::string_view value, Choices& choices,
                       std::string_view name = "lancedb_path") {
  static constexpr std::string_view kKeys[] = {
      "lancedb_path",          "\"lancedb_path\"",     "'lancedb_path'",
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
  auto pick = [&choices](const auto& options) {
    return options[choices.next(static_cast<std::uint32_t>(std::size(options)))];
  };
  Placed doc;
  if (choices.next(5) == 0) doc.text += "\xEF\xBB\xBF";
  doc.text += pick(kBefore);
  if (name != "lancedb_path" || choices.next(4) == 0) {
    // The name as a basic string with any of its characters escaped.
    doc.text += basic_string(code_points(name), choices);
  } else {
    doc.text += pick(kKeys);
  }
  doc.text += pick(kEquals);
  doc.value_start = doc.text.size();
  doc.text += value;
  doc.text += pick(kAfter);
  return doc;
}

void expect_value(std::string_view input, std::string_view form,
                  const Placed& doc) {
  auto config = parse_purge_config(held(doc.text));
  if (!config) {
    require(false, "a string written by the harness is refused", input,
            "  form: " + std::string(form) + "\n  document: \"" +
                c_string(doc.text) + "\"\n  report:\n" +
                config.error().render_to_string());
  }
  require(config->lancedb_path == input,
          "a string written by the harness decodes to other bytes", input,
          "  form: " + std::string(form) + "\n  document: \"" +
              c_string(doc.text) + "\"\n" +
              show_pair("want", input, "got", config->lancedb_path));
}

void check_strings(std::string_view text) {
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

// --- The number oracle ----------------------------------------------------
// A number written by the harness as the value of lancedb_path is refused
// with a message the harness can predict: the integer's value in decimal
// and its class, or the float's shortest positional rendering.

__extension__ typedef unsigned __int128 Wide;

std::string wide_decimal(Wide value) {
  if (value == 0) return "0";
  std::string digits;
  while (value != 0) {
    digits += static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  }
  return {digits.rbegin(), digits.rend()};
}

// Underscores between some pairs of digits; TOML allows one between any two.
std::string with_underscores(std::string_view digits, Choices& choices) {
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && choices.next(5) == 0) out += '_';
    out += digits[i];
  }
  return out;
}

void expect_refusal(std::string_view input, const Placed& doc,
                    std::size_t literal_size, const std::string& want) {
  auto config = parse_purge_config(held(doc.text));
  const std::string context = "  document: \"" + c_string(doc.text) + "\"\n";
  require(!config, "a number as lancedb_path is accepted", input, context);
  const ConfigParseError& fault = config.error();
  require(fault.message() == want,
          "a number written by the harness gives another message", input,
          context + show_pair("want", want, "got", fault.message()));
  const Span span{doc.value_start, doc.value_start + literal_size};
  require(fault.span() == span,
          "a number written by the harness is refused at another span", input,
          context + "  want: " + std::to_string(span.start) + ".." +
              std::to_string(span.end) + "\n  got: " +
              (fault.span() ? std::to_string(fault.span()->start) + ".." +
                                  std::to_string(fault.span()->end)
                            : std::string("none")));
}

void check_integer(std::string_view input, Choices& choices) {
  static constexpr int kRadixes[] = {10, 10, 16, 8, 2};
  const int radix = kRadixes[choices.next(5)];
  const std::uint32_t bits = radix == 16 ? 4 : radix == 8 ? 3 : 1;
  const std::uint32_t max_digits =
      radix == 10 ? 42 : (132 + bits - 1) / bits;  // a little past 128 bits
  const std::uint32_t count = 1 + choices.next(max_digits);
  static constexpr char kDigits[] = "0123456789abcdef";
  const bool upper = choices.next(2) == 0;
  std::string digits;
  Wide magnitude = 0;
  bool too_big = false;
  for (std::uint32_t i = 0; i < count; ++i) {
    // A decimal integer has no leading zero; prefixed ones may.
    std::uint32_t digit = choices.next(static_cast<std::uint32_t>(radix));
    if (radix == 10 && i == 0 && count > 1 && digit == 0) digit = 1;
    char ch = kDigits[digit];
    if (upper && ch >= 'a') ch = static_cast<char>(ch - 'a' + 'A');
    digits += ch;
    const Wide limit = ~Wide{0};
    if (magnitude > (limit - digit) / static_cast<Wide>(radix)) too_big = true;
    magnitude = magnitude * static_cast<Wide>(radix) + digit;
  }
  if (choices.next(3) == 0) {
    // Next to the edge of a class, where an off-by-one would show.
    static constexpr Wide kOne = 1;
    static constexpr Wide kEdges[] = {
        0,           (kOne << 63) - 1, kOne << 63, (kOne << 64) - 1,
        kOne << 64,  (kOne << 127) - 1, kOne << 127, ~Wide{0}};
    const Wide edge = kEdges[choices.next(8)];
    const std::uint32_t step = choices.next(3);
    const bool up = choices.next(2) == 0 && edge <= ~Wide{0} - step;
    magnitude = up || edge < step ? edge + step : edge - step;
    too_big = false;
    digits.clear();
    Wide rest = magnitude;
    do {
      char ch = kDigits[static_cast<int>(rest % static_cast<Wide>(radix))];
      if (upper && ch >= 'a') ch = static_cast<char>(ch - 'a' + 'A');
      digits.insert(digits.begin(), ch);
      rest /= static_cast<Wide>(radix);
    } while (rest != 0);
  }
  std::string sign;
  if (radix == 10) {
    const std::uint32_t s = choices.next(3);
    sign = s == 0 ? "" : s == 1 ? "+" : "-";
  }
  std::string literal = sign;
  if (radix == 16) literal += "0x";
  if (radix == 8) literal += "0o";
  if (radix == 2) literal += "0b";
  literal += with_underscores(digits, choices);

  const bool negative = sign == "-" && magnitude != 0;
  const Wide i64_max = (Wide{1} << 63) - 1;
  const Wide u64_max = (Wide{1} << 64) - 1;
  const Wide i128_max = (Wide{1} << 127) - 1;
  std::string want;
  if (too_big || (negative && magnitude > i128_max + 1)) {
    want = "integer number overflowed";
  } else {
    std::string described =
        "integer `" + std::string(negative ? "-" : "") +
        wide_decimal(magnitude) + "`";
    if (negative ? magnitude > i64_max + 1
                 : magnitude > u64_max && magnitude <= i128_max) {
      described += " as i128";
    } else if (!negative && magnitude > i128_max) {
      described += " as u128";
    }
    want = "invalid type: " + described + ", expected a string";
  }
  expect_refusal(input, document_around(literal, choices), literal.size(),
                 want);
}

// The shortest digits that lead back to the value, laid out without an
// exponent: a large value ends in zeros rather than in its exact digits.
std::string shortest_positional(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                    std::chars_format::scientific);
  const std::string_view written(buffer,
                                 static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = written.find('e');
  std::string_view mantissa = written.substr(0, e);
  const int exponent = std::atoi(std::string(written.substr(e + 1)).c_str());
  std::string text;
  if (mantissa.starts_with('-')) {
    text += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (const char ch : mantissa) {
    if (ch != '.') digits += ch;
  }
  const auto count = static_cast<int>(digits.size());
  if (exponent >= count - 1) {
    text += digits + std::string(static_cast<std::size_t>(exponent - count + 1), '0');
    text += ".0";
  } else if (exponent >= 0) {
    const auto whole = static_cast<std::size_t>(exponent + 1);
    text += digits.substr(0, whole) + "." + digits.substr(whole);
  } else {
    text += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') +
            digits;
  }
  return text;
}

double any_double(Choices& choices) {
  std::uint64_t bits = choices.next(1u << 16);
  for (int i = 0; i < 3; ++i) bits = (bits << 16) | choices.next(1u << 16);
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// One of the ways TOML can write `value`.
std::string float_literal(double value, Choices& choices) {
  std::string literal;
  if (std::isnan(value)) {
    static constexpr std::string_view kNans[] = {"nan", "+nan", "-nan"};
    literal = kNans[choices.next(3)];
  } else if (std::isinf(value)) {
    literal = value < 0 ? "-inf" : (choices.next(2) == 0 ? "inf" : "+inf");
  } else {
    // Seventeen or more significant digits always lead back to the same
    // double, so the written form may be any of them.
    char buffer[400];
    std::to_chars_result result{};
    switch (choices.next(4)) {
      case 0:
        result = std::to_chars(buffer, buffer + sizeof buffer, value,
                               std::chars_format::scientific);
        break;
      case 1:
        result = std::to_chars(buffer, buffer + sizeof buffer, value,
                               std::chars_format::general);
        break;
      case 2:
        result = std::to_chars(buffer, buffer + sizeof buffer, value,
                               std::chars_format::scientific,
                               static_cast<int>(16 + choices.next(15)));
        break;
      default:
        result = std::to_chars(buffer, buffer + sizeof buffer, value,
                               std::chars_format::fixed);
        break;
    }
    const std::string_view written(buffer,
                                   static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = written.find('e');
    std::string mantissa(written.substr(0, e));
    std::string exponent(e == std::string_view::npos ? "" : written.substr(e + 1));
    if (mantissa.find('.') == std::string::npos && exponent.empty()) {
      mantissa += ".0";  // a float needs a fraction or an exponent
    }
    if (mantissa[0] != '-' && choices.next(4) == 0) literal += '+';
    // Underscores go between digits only: never beside the point or sign.
    std::size_t from = 0;
    if (mantissa[0] == '-') literal += '-', from = 1;
    const std::size_t point = mantissa.find('.', from);
    if (point == std::string::npos) {
      literal += with_underscores(mantissa.substr(from), choices);
    } else {
      literal += with_underscores(mantissa.substr(from, point - from), choices);
      literal += '.';
      literal += with_underscores(mantissa.substr(point + 1), choices);
    }
    if (!exponent.empty()) {
      literal += choices.next(2) == 0 ? 'e' : 'E';
      std::size_t digits_from = 0;
      if (exponent[0] == '+' || exponent[0] == '-') {
        if (exponent[0] == '-' || choices.next(2) == 0) literal += exponent[0];
        digits_from = 1;
      }
      literal += with_underscores(exponent.substr(digits_from), choices);
    }
  }
  return literal;
}

void check_float(std::string_view input, Choices& choices) {
  const double value = any_double(choices);
  const std::string literal = float_literal(value, choices);
  expect_refusal(input, document_around(literal, choices), literal.size(),
                 "invalid type: floating point `" + shortest_positional(value) +
                     "`, expected a string");
}

// Decimal texts that are not the shortest form of a double: long digit
// runs, exponents on the edge of the range, and exact halfway points between
// two doubles (which round to the even one). The C library's strtod, which
// rounds correctly, says which double each must become.
void check_float_text(std::string_view input, Choices& choices) {
  std::string plain;
  if (choices.next(2) == 0) {
    const std::uint32_t whole = 1 + choices.next(25);
    for (std::uint32_t i = 0; i < whole; ++i) {
      std::uint32_t digit = choices.next(10);
      if (i == 0 && whole > 1 && digit == 0) digit = 1;
      plain += static_cast<char>('0' + digit);
    }
    const std::uint32_t fraction = choices.next(25);
    if (fraction > 0) plain += '.';
    for (std::uint32_t i = 0; i < fraction; ++i) {
      plain += static_cast<char>('0' + choices.next(10));
    }
    const int exponent = static_cast<int>(choices.next(720)) - 360;
    if (fraction == 0 || choices.next(3) != 0) {
      plain += "e" + std::to_string(exponent);
    }
  } else {
    // The point halfway to the next double is exact in a long double.
    double low = std::fabs(any_double(choices));
    if (!std::isfinite(low) || low == std::numeric_limits<double>::max()) {
      low = 1.0;
    }
    const double high = std::nextafter(low, HUGE_VAL);
    const long double middle =
        (static_cast<long double>(low) + static_cast<long double>(high)) / 2;
    char buffer[1400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, middle,
                                      std::chars_format::scientific, 1100);
    std::string exact(buffer, result.ptr);
    const std::size_t e = exact.find('e');
    std::string mantissa = exact.substr(0, e);
    const std::string exponent = exact.substr(e);
    while (mantissa.back() == '0') mantissa.pop_back();
    if (mantissa.back() == '.') mantissa += '0';
    switch (choices.next(3)) {
      case 0:  // a hair above: rounds up
        mantissa += "0001";
        break;
      case 1:  // a hair below: rounds down
        if (mantissa.size() > 3) mantissa.pop_back();
        break;
      default:  // exactly halfway: rounds to even
        break;
    }
    plain = mantissa + exponent;
  }
  if (choices.next(3) == 0) plain.insert(0, "-");

  const double value = std::strtod(plain.c_str(), nullptr);
  const std::string want =
      std::isinf(value) ? std::string("floating-point number overflowed")
                        : "invalid type: floating point `" +
                              shortest_positional(value) +
                              "`, expected a string";
  // Underscores only between two digits.
  std::string literal;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const bool between = i > 0 && std::isdigit(static_cast<unsigned char>(plain[i])) &&
                         std::isdigit(static_cast<unsigned char>(plain[i - 1]));
    if (between && choices.next(7) == 0) literal += '_';
    literal += plain[i];
  }
  expect_refusal(input, document_around(literal, choices), literal.size(),
                 want);
}

void check_numbers(std::string_view text) {
  Choices choices(text);
  choices.next(1);  // not the stream the string oracle saw
  check_integer(text, choices);
  check_float(text, choices);
  check_float_text(text, choices);
}

// --- Moving the whole text -------------------------------------------------
// A blank line, a comment line or a byte order mark put before a text that
// has none changes no answer and moves every span by its length; only the
// missing key stays at the root's span.
void check_shifted(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return;
  static constexpr std::string_view kPrefixes[] = {"\n", "# moved\n",
                                                   " \t\r\n", "\xEF\xBB\xBF"};
  Choices choices(text);
  const std::string_view prefix = kPrefixes[choices.next(4)];
  const std::string moved = std::string(prefix) + std::string(text);
  const Outcome before = read_once(text);
  const Outcome after = read_once(moved);
  const std::string context = "  prefix: \"" + c_string(prefix) + "\"\n";
  if (before.path) {
    require(after.path == before.path,
            "a prefix changes the answer", text,
            context + show_pair("before", *before.path, "after",
                                after.path ? *after.path : after.message));
    return;
  }
  require(!after.path && after.message == before.message,
          "a prefix changes the fault", text,
          context + show_pair("before", before.message, "after",
                              after.path ? "success" : after.message));
  std::optional<Span> want = before.span;
  if (want && !(before.message == "missing field `lancedb_path`" &&
                *want == Span{0, 0})) {
    want->start += prefix.size();
    want->end += prefix.size();
  }
  auto show = [](const std::optional<Span>& span) {
    return span ? std::to_string(span->start) + ".." + std::to_string(span->end)
                : std::string("none");
  };
  require(after.span == want, "a prefix moves the fault elsewhere", text,
          context + "  message: " + before.message + "\n  want: " +
              show(want) + "\n  got: " + show(after.span));
}

// Line ends: a text without carriage returns is read the same way with
// every line feed turned into a carriage return and line feed, TOML's other
// line end; and a text that reads well still does with a line end added.
void check_line_ends(std::string_view text) {
  const Outcome plain = read_once(text);
  if (plain.path) {
    const Outcome longer = read_once(std::string(text) + "\n");
    require(longer.path == plain.path, "a final line feed changes the answer",
            text, longer.path ? std::string() : "  fault: " + longer.message);
  }
  if (text.find('\r') != std::string_view::npos) return;
  std::string crlf;
  for (const char ch : text) {
    if (ch == '\n') crlf += '\r';
    crlf += ch;
  }
  const Outcome windows = read_once(crlf);
  require(windows.path.has_value() == plain.path.has_value(),
          "carriage returns before the line feeds change the outcome", text,
          "  with line feeds: " + (plain.path ? "success" : plain.message) +
              "\n  with carriage returns: " +
              (windows.path ? "success" : windows.message));
  if (plain.path && plain.path->find('\n') == std::string::npos) {
    require(windows.path == plain.path,
            "carriage returns before the line feeds change the path", text,
            show_pair("with line feeds", *plain.path, "with carriage returns",
                      *windows.path));
  }
}

// --- The document oracle --------------------------------------------------
// A whole document written by the harness, steered by the input's bytes:
// tables by header, by dotted keys and inline, arrays of tables, every kind
// of value, comments, blank lines and both line ends. Every key name is new,
// and a table is only reopened where TOML allows it (a header naming a table
// that so far exists only as a prefix of other headers), so the document is
// valid and must yield the lancedb_path it was given. Then one definition
// that TOML forbids is added, and the read must fail.

constexpr int kMaxValueDepth = 4;
// Far below the reader's limit on the parts of one key; header paths grow
// by at most one part per section past this.
constexpr std::size_t kMaxKeyParts = 8;

// How a table came to exist, which decides what may reopen it.
enum class Origin { kHeaderPrefix, kHeader, kDotted, kInline, kArrayOfTables };

struct KnownTable {
  std::vector<std::string> path;  // decoded names
  Origin origin;
};

class DocumentWriter {
 public:
  explicit DocumentWriter(Choices& choices) : choices_(choices) {}

  // A number that cannot convert, as written, and where the record mapping
  // meets it: the key names and array indexes from the root down.
  struct Overflow {
    std::vector<std::string> order;
    std::string literal;
  };

  // With overflows on, some values are numbers that do not convert.
  void allow_overflows() { overflows_on_ = true; }
  const std::vector<Overflow>& overflows() const { return overflows_; }

  // The document, with lancedb_path set to `store` somewhere in the root.
  std::string write(std::string_view store) {
    const std::uint32_t root_entries = choices_.next(6);
    const std::uint32_t store_at = choices_.next(root_entries + 1);
    if (choices_.next(6) == 0) out_ += "\xEF\xBB\xBF";
    for (std::uint32_t i = 0; i <= root_entries; ++i) {
      filler_lines();
      if (i == store_at) {
        out_ += spell("lancedb_path") + equals() + "'" + std::string(store) +
                "'" + line_end();
      }
      if (i < root_entries) entry({});
    }
    const std::uint32_t sections = choices_.next(6);
    for (std::uint32_t i = 0; i < sections; ++i) section();
    filler_lines();
    return out_;
  }

  // Single values and keys, for the oracle of refused kinds.
  std::string array_literal() { return array(1); }
  std::string inline_table_literal() { return inline_table(1); }
  std::string date_time_literal() { return date_time(); }
  std::string store_key() { return spell("lancedb_path"); }
  std::string some_blank() { return blank(); }

  // Something TOML refuses once the document above is written, or nothing
  // when the document made no table it could apply to.
  std::optional<std::string> forbidden_addition() {
    if (tables_.empty()) return std::nullopt;
    const KnownTable& table = tables_[choices_.next(
        static_cast<std::uint32_t>(tables_.size()))];
    const std::string header = "[" + spell_path(table.path) + "]";
    if (table.origin == Origin::kHeaderPrefix) {
      // Still open: reopening it is fine, so repeat a key in it instead.
      return "\n" + header + "\nx = 1\nx = 2\n";
    }
    // Defined twice, made by dotted keys, complete as an inline table, or
    // an array rather than a table: no header may open it now.
    return "\n" + header + "\n";
  }

 private:
  std::string fresh_name() { return "k" + std::to_string(names_++); }

  // A key naming `name`, in any of the spellings that decode to it.
  std::string spell(std::string_view name) {
    switch (choices_.next(6)) {
      case 0:
        return "\"" + std::string(name) + "\"";
      case 1:
        return "'" + std::string(name) + "'";
      case 2: {
        std::string out = "\"";
        append_escape(out, static_cast<unsigned char>(name[0]), choices_);
        out += name.substr(1);
        return out + "\"";
      }
      default:
        return std::string(name);
    }
  }

  std::string spell_path(const std::vector<std::string>& path) {
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
      if (i > 0) out += blank() + "." + blank();
      out += spell(path[i]);
    }
    return out;
  }

  std::string blank() {
    static constexpr std::string_view kBlanks[] = {"", "", "", " ", "\t", "  "};
    return std::string(kBlanks[choices_.next(6)]);
  }

  std::string equals() { return blank() + "=" + blank(); }

  std::string line_end() {
    std::string out = blank();
    if (choices_.next(4) == 0) out += "# note = [ \"' \xC3\xA9";
    out += choices_.next(3) == 0 ? "\r\n" : "\n";
    return out;
  }

  void filler_lines() {
    for (int line = 0; line < 3 && choices_.next(4) == 0; ++line) {
      out_ += choices_.next(2) == 0 ? blank() + line_end()
                                    : blank() + "# [not] = a table" + line_end();
    }
  }

  // One key-value line of the table at `prefix`; a dotted key makes tables
  // on the way.
  void entry(const std::vector<std::string>& prefix) {
    std::vector<std::string> path = prefix;
    path.push_back(fresh_name());
    std::string key = spell(path.back());
    order_ = order_base_;
    order_.push_back(path.back());
    while (path.size() < kMaxKeyParts && choices_.next(4) == 0) {
      tables_.push_back({path, Origin::kDotted});
      path.push_back(fresh_name());
      order_.push_back(path.back());
      key += blank() + "." + blank() + spell(path.back());
    }
    out_ += blank() + key + equals();
    if (choices_.next(5) == 0) {
      tables_.push_back({path, Origin::kInline});
      out_ += inline_table(1);
    } else {
      out_ += value(0);
    }
    out_ += line_end();
  }

  void section() {
    filler_lines();
    if (choices_.next(3) == 0) {
      // An array of tables: its elements, each with its own entries.
      std::vector<std::string> path = header_parent();
      path.push_back(fresh_name());
      tables_.push_back({path, Origin::kArrayOfTables});
      // Which element a later header would name is another matter, so
      // nothing made inside the elements is remembered.
      const std::size_t known = tables_.size();
      const std::uint32_t elements = 1 + choices_.next(3);
      for (std::uint32_t i = 0; i < elements; ++i) {
        out_ += "[[" + blank() + spell_path(path) + blank() + "]]" + line_end();
        order_base_ = path;
        order_base_.push_back(index_name(i));
        body(path);
      }
      tables_.resize(known);
      return;
    }
    std::vector<std::string> path;
    const auto open = std::find_if(
        tables_.begin(), tables_.end(), [](const KnownTable& table) {
          return table.origin == Origin::kHeaderPrefix;
        });
    if (open != tables_.end() && choices_.next(3) == 0) {
      // A table that so far exists only as a prefix may be defined once.
      open->origin = Origin::kHeader;
      path = open->path;
    } else {
      path = header_parent();
      while (path.size() < kMaxKeyParts && choices_.next(3) == 0) {
        path.push_back(fresh_name());
        tables_.push_back({path, Origin::kHeaderPrefix});
      }
      path.push_back(fresh_name());
      tables_.push_back({path, Origin::kHeader});
    }
    out_ += "[" + blank() + spell_path(path) + blank() + "]" + line_end();
    order_base_ = path;
    body(path);
  }

  // Headers go under a table that headers made, never under one made by
  // dotted keys, an inline table or an array of tables (the last would
  // bring its own rules about which element is meant).
  std::vector<std::string> header_parent() {
    std::vector<std::size_t> parents;
    for (std::size_t i = 0; i < tables_.size(); ++i) {
      if (tables_[i].origin == Origin::kHeader ||
          tables_[i].origin == Origin::kHeaderPrefix) {
        parents.push_back(i);
      }
    }
    if (parents.empty() || choices_.next(2) == 0) return {};
    return tables_[parents[choices_.next(
                       static_cast<std::uint32_t>(parents.size()))]]
        .path;
  }

  void body(const std::vector<std::string>& path) {
    const std::uint32_t entries = choices_.next(4);
    for (std::uint32_t i = 0; i < entries; ++i) {
      filler_lines();
      entry(path);
    }
  }

  // Array indexes, written so that they sort as numbers.
  static std::string index_name(std::size_t index) {
    char text[24];
    std::snprintf(text, sizeof text, "%010zu", index);
    return text;
  }

  // Each literal is unique in the document, so its span can be found.
  std::string overflow() {
    char text[64];
    const unsigned serial = 500 + static_cast<unsigned>(overflows_.size());
    switch (choices_.next(4)) {
      case 0:
        std::snprintf(text, sizeof text, "1.5e%u", serial);
        break;
      case 1:
        std::snprintf(text, sizeof text, "-2E+%u", serial);
        break;
      case 2:
        std::snprintf(text, sizeof text, "%s%u", std::string(38, '9').c_str(),
                      serial);
        break;
      default:
        std::snprintf(text, sizeof text, "-%s%u", std::string(38, '9').c_str(),
                      serial);
        break;
    }
    overflows_.push_back({order_, text});
    return text;
  }

  std::string value(int depth) {
    if (overflows_on_ && overflows_.size() < 400 && choices_.next(10) == 0) {
      return overflow();
    }
    const std::uint32_t kinds = depth >= kMaxValueDepth ? 7 : 9;
    switch (choices_.next(kinds)) {
      case 0:
      case 6:
        return string_value();
      case 1:
        return integer_value();
      case 2:
        return float_literal(any_double(choices_), choices_);
      case 3:
        return choices_.next(2) == 0 ? "true" : "false";
      case 4:
      case 5:
        return date_time();
      case 7:
        return array(depth + 1);
      default:
        return inline_table(depth + 1);
    }
  }

  template <std::size_t N>
  std::string pieces(const std::string_view (&options)[N]) {
    std::string out;
    const std::uint32_t count = choices_.next(6);
    for (std::uint32_t i = 0; i < count; ++i) {
      out += options[choices_.next(static_cast<std::uint32_t>(N))];
    }
    return out;
  }

  // Puts an x between two quotes of `quote` so three never meet, and after
  // a final quote or backslash so the closing quotes stay the closing ones.
  static std::string spaced_quotes(std::string body, char quote) {
    const std::string two(2, quote);
    for (std::size_t at = body.find(two); at != std::string::npos;
         at = body.find(two)) {
      body.insert(at + 1, "x");
    }
    if (!body.empty() && (body.back() == quote || body.back() == '\\')) {
      body += "x";
    }
    return body;
  }

  std::string string_value() {
    static constexpr std::string_view kBasic[] = {
        "x", " ", "\xC3\xA9", "\\n", "\\u00e9", "\\\"", "#", "=", "[",
        "]", "{", ",", "'", "\\\\", "\\x41", "\\e", "\t"};
    static constexpr std::string_view kLiteral[] = {
        "x", " ", "\xC3\xA9", "\\", "\"", "#", "[", "}", "\t", ","};
    static constexpr std::string_view kMultiBasic[] = {
        "x", "\n", "\r\n", "\\\"", "\"", "\\\n  ", "\xC3\xA9", "\\t", "'"};
    static constexpr std::string_view kMultiLiteral[] = {
        "x", "\n", "\r\n", "\\", "\"", "\xC3\xA9", " ", "'"};
    const std::string first_line_end = choices_.next(2) == 0 ? "\n" : "";
    switch (choices_.next(4)) {
      case 0:
        return "\"" + pieces(kBasic) + "\"";
      case 1:
        return "'" + pieces(kLiteral) + "'";
      case 2: {
        // A backslash piece before a quote piece would escape it: the
        // quotes of kMultiBasic that stand alone are only ever raw.
        return "\"\"\"" + first_line_end +
               spaced_quotes(pieces(kMultiBasic), '"') + "\"\"\"";
      }
      default:
        return "'''" + first_line_end +
               spaced_quotes(pieces(kMultiLiteral), '\'') + "'''";
    }
  }

  std::string integer_value() {
    std::uint64_t bits = 0;
    for (int i = 0; i < 4; ++i) bits = (bits << 16) | choices_.next(1u << 16);
    bits >>= choices_.next(64);
    const std::uint64_t magnitude = bits & 0x7FFFFFFFFFFFFFFFull;
    static constexpr char kDigits[] = "0123456789abcdef";
    auto in_radix = [](std::uint64_t value, unsigned radix) {
      std::string digits;
      do {
        digits += kDigits[value % radix];
        value /= radix;
      } while (value != 0);
      return std::string(digits.rbegin(), digits.rend());
    };
    switch (choices_.next(5)) {
      case 0:
        return "0x" + std::string(choices_.next(3), '0') +
               with_underscores(in_radix(magnitude, 16), choices_);
      case 1:
        return "0o" + with_underscores(in_radix(magnitude, 8), choices_);
      case 2:
        return "0b" + with_underscores(in_radix(magnitude, 2), choices_);
      default: {
        static constexpr std::string_view kSigns[] = {"", "", "+", "-"};
        return std::string(kSigns[choices_.next(4)]) +
               with_underscores(in_radix(magnitude, 10), choices_);
      }
    }
  }

  static std::string two_digits(std::uint32_t value) {
    return {static_cast<char>('0' + value / 10),
            static_cast<char>('0' + value % 10)};
  }

  std::string date_time() {
    const std::uint32_t year = choices_.next(10000);
    const std::uint32_t month = 1 + choices_.next(12);
    static constexpr std::uint32_t kDays[] = {31, 28, 31, 30, 31, 30,
                                              31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    const std::uint32_t days = month == 2 && leap ? 29 : kDays[month - 1];
    const std::string date = two_digits(year / 100) + two_digits(year % 100) +
                             "-" + two_digits(month) + "-" +
                             two_digits(1 + choices_.next(days));
    std::string time =
        two_digits(choices_.next(24)) + ":" + two_digits(choices_.next(60));
    if (choices_.next(4) != 0) {
      time += ":" + two_digits(choices_.next(61));
      if (choices_.next(3) == 0) {
        time += ".";
        const std::uint32_t digits = 1 + choices_.next(12);
        for (std::uint32_t i = 0; i < digits; ++i) {
          time += static_cast<char>('0' + choices_.next(10));
        }
      }
    }
    static constexpr std::string_view kSeparators[] = {"T", "t", " "};
    const std::string joined =
        date + std::string(kSeparators[choices_.next(3)]) + time;
    switch (choices_.next(6)) {
      case 0:
        return date;
      case 1:
        return time;
      case 2:
        return joined;
      case 3:
        return joined + "Z";
      case 4:
        return joined + "z";
      default:
        return joined + (choices_.next(2) ? "+" : "-") +
               two_digits(choices_.next(24)) + ":" +
               two_digits(choices_.next(60));
    }
  }

  // Between the parts of an array, and (since TOML 1.1) of an inline table:
  // blanks, or line ends with comments.
  std::string gap() {
    if (choices_.next(3) != 0) return blank();
    return blank() + line_end() + blank();
  }

  std::string array(int depth) {
    std::string out = "[" + gap();
    const std::uint32_t count = choices_.next(5);
    for (std::uint32_t i = 0; i < count; ++i) {
      if (i > 0) out += "," + gap();
      order_.push_back(index_name(i));
      out += value(depth) + gap();
      order_.pop_back();
    }
    if (count > 0 && choices_.next(3) == 0) out += "," + gap();
    return out + "]";
  }

  std::string inline_table(int depth) {
    std::string out = "{" + gap();
    const std::uint32_t count = choices_.next(4);
    for (std::uint32_t i = 0; i < count; ++i) {
      if (i > 0) out += "," + gap();
      const std::size_t outer = order_.size();
      order_.push_back(fresh_name());
      out += spell(order_.back());
      for (int part = 1; part < 4 && choices_.next(5) == 0; ++part) {
        order_.push_back(fresh_name());
        out += "." + spell(order_.back());
      }
      out += equals() + value(depth) + gap();
      order_.resize(outer);
    }
    if (count > 0 && choices_.next(3) == 0) out += "," + gap();
    return out + "}";
  }

  Choices& choices_;
  bool overflows_on_ = false;
  std::vector<Overflow> overflows_;
  std::vector<std::string> order_base_;  // the table entries go into
  std::vector<std::string> order_;       // the value being written
  std::size_t names_ = 0;
  std::string out_;
  std::vector<KnownTable> tables_;
};

void check_document(std::string_view text) {
  Choices choices(text, /*steer=*/true);
  DocumentWriter writer(choices);
  static constexpr std::string_view kStores[] = {"/srv/lancedb", "",
                                                 "/a b/\xC3\xA9"};
  const std::string_view store = kStores[choices.next(3)];
  if (choices.next(3) == 0) writer.allow_overflows();
  const std::string doc = writer.write(store);
  const auto& overflows = writer.overflows();
  auto config = parse_purge_config(held(doc));
  if (overflows.empty()) {
    if (!config) {
      require(false, "a document written by the harness is refused", text,
              "  document: \"" + c_string(doc) + "\"\n  report:\n" +
                  config.error().render_to_string());
    }
    require(config->lancedb_path == store,
            "a document written by the harness yields another path", text,
            "  document: \"" + c_string(doc) + "\"\n" +
                show_pair("want", store, "got", config->lancedb_path));
  } else {
    // The mapping walks tables in key order and arrays in order, so the
    // number reported is the first in that order, not in the text.
    const auto first = std::min_element(
        overflows.begin(), overflows.end(),
        [](const auto& a, const auto& b) { return a.order < b.order; });
    const bool is_float = first->literal.find_first_of("eE") != std::string::npos;
    const std::string want = is_float ? "floating-point number overflowed"
                                      : "integer number overflowed";
    const std::size_t at = doc.find(first->literal);
    const Span span{at, at + first->literal.size()};
    const std::string context = "  document: \"" + c_string(doc) + "\"\n";
    require(!config, "a number that cannot convert is accepted", text, context);
    require(config.error().message() == want && config.error().span() == span,
            "another fault than the first number in key order", text,
            context + "  want: " + want + " at " + std::to_string(span.start) +
                ".." + std::to_string(span.end) + " (" + first->literal +
                ")\n  got: " + config.error().message() + " at " +
                (config.error().span()
                     ? std::to_string(config.error().span()->start) + ".." +
                           std::to_string(config.error().span()->end)
                     : std::string("none")));
    check_fault(config.error(), doc);
    return;
  }
  const std::optional<std::string> addition = writer.forbidden_addition();
  if (!addition) return;
  const std::string bad = doc + *addition;
  auto refused = parse_purge_config(held(bad));
  require(!refused, "a forbidden redefinition is accepted", text,
          "  document: \"" + c_string(bad) + "\"");
  check_fault(refused.error(), bad);
}

// --- Refused kinds ----------------------------------------------------------
// lancedb_path given an array, an inline table, a date-time, a boolean, a
// header or a dotted key: the refusal names the kind and lies on the whole
// value, brackets and braces included, or on the header, or on the key
// segment that made the table.
void check_kinds(std::string_view text) {
  Choices choices(text);
  for (int skip = 0; skip < 3; ++skip) choices.next(2);
  DocumentWriter writer(choices);
  std::string literal;
  std::string want;
  switch (choices.next(7)) {
    case 0:
      literal = writer.array_literal();
      want = "invalid type: sequence, expected a string";
      break;
    case 1:
      literal = writer.inline_table_literal();
      want = "invalid type: map, expected a string";
      break;
    case 2:
      literal = writer.date_time_literal();
      want = "invalid type: map, expected a string";
      break;
    case 3: {
      const bool yes = choices.next(2) == 0;
      literal = yes ? "true" : "false";
      want = std::string("invalid type: boolean `") + literal +
             "`, expected a string";
      break;
    }
    case 5: {
      // A key that is not quite lancedb_path leaves it missing.
      std::string name = "lancedb_path";
      const std::size_t at = choices.next(static_cast<std::uint32_t>(name.size()));
      static constexpr std::string_view kSwaps[] = {"L", "_", "-", "\xC3\xA9", "", "lancedb_path"};
      name.replace(at, 1, kSwaps[choices.next(6)]);
      if (name == "lancedb_path") name += '_';  // "_" swapped for itself
      Placed doc = document_around("'/x'", choices, name);
      auto config = parse_purge_config(held(doc.text));
      require(!config, "a key other than lancedb_path is taken for it", text,
              "  document: \"" + c_string(doc.text) + "\"");
      require(config.error().message() == "missing field `lancedb_path`" &&
                  config.error().span() == Span{0, 0},
              "a key other than lancedb_path gives another fault", text,
              "  document: \"" + c_string(doc.text) + "\"\n  got: " +
                  config.error().message());
      return;
    }
    case 4: {
      // A header, with or without a key under it.
      Placed doc;
      doc.text = choices.next(2) == 0 ? "" : "a = 1\n";
      doc.value_start = doc.text.size();
      const std::string header = "[" + writer.some_blank() +
                                 writer.store_key() + writer.some_blank() + "]";
      doc.text += header + (choices.next(2) == 0 ? "\nk = 1\n" : "\r\n");
      expect_refusal(text, doc, header.size(),
                     "invalid type: map, expected a string");
      return;
    }
    default: {
      // A dotted key through lancedb_path makes it a table.
      const std::string key = writer.store_key();
      Placed doc;
      doc.text = "a = 1\n";
      doc.value_start = doc.text.size();
      doc.text += key + writer.some_blank() + "." + writer.some_blank() +
                  "k = 1\n";
      expect_refusal(text, doc, key.size(),
                     "invalid type: map, expected a string");
      return;
    }
  }
  expect_refusal(text, document_around(literal, choices), literal.size(), want);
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
  quorin::check_shifted(text);
  quorin::check_line_ends(text);
  quorin::check_strings(text);
  quorin::check_numbers(text);
  quorin::check_document(text);
  quorin::check_kinds(text);
  return 0;
}
