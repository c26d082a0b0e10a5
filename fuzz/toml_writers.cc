// SPDX-License-Identifier: Apache-2.0
#include "toml_writers.h"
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

#include "config/purge_config.h"
#include "invariant.h"
#include "toml/faults/parse_error.h"

namespace quorin::fuzz {
namespace {

// Writes TOML text from decoded points, digits and doubles, wraps it in a document that assigns it
// to a key, and checks how the reader refuses a number put there. Text passes through code_points
// first, the string writers walk the points, and document_around surrounds the result and records
// the offset where the value begins. refusal_at turns that offset into the span the fault must
// carry. The writers draw their variations from the caller's Choices, passed by reference.
void append_hex(std::string& out, std::uint32_t value, int digits,
                bool upper) {
  static constexpr char kLower[] = "0123456789abcdef";
  static constexpr char kUpper[] = "0123456789ABCDEF";
  // Starts at the highest nibble so leading zeros are kept: 0xE9 in four digits uses shifts 12, 8,
  // 4, 0 and gives 00e9. Bits above the width would be dropped, so callers test the range first.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    const std::uint32_t nibble = (value >> shift) & 0xFu;
    out += upper ? kUpper[nibble] : kLower[nibble];
  }
}

}  // namespace

// The text is valid UTF-8 here, so lead bytes give the lengths.
std::vector<CodePoint> code_points(std::string_view text) {
  std::vector<CodePoint> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    std::uint32_t value = lead;
    // Tested from the highest bound down, because a four-byte lead also passes the lower two
    // tests. Each mask keeps the payload bits of its lead.
    if (lead >= 0xF0) {
      length = 4, value = lead & 0x07u;
    } else if (lead >= 0xE0) {
      length = 3, value = lead & 0x0Fu;
    } else if (lead >= 0xC0) {
      length = 2, value = lead & 0x1Fu;
    }
    // Each continuation byte adds six bits: C3 A9 starts as 3, then (3 << 6) | 0x29 gives 0xE9.
    // There is no bounds test here; valid UTF-8 is what guarantees the bytes are present.
    for (std::size_t k = 1; k < length; ++k) {
      value = (value << 6) |
              (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    }
    // The bytes are a view into `text`, so the caller's buffer must outlive the returned points.
    out.push_back({value, text.substr(i, length)});
    i += length;
  }
  return out;
}

// One of the escapes that stand for `value`, in basic strings of either kind.
void append_escape(std::string& out, std::uint32_t value, Choices& choices) {
  const bool upper = choices.next(2) == 0;
  // Form 0 asks for a short escape; a value without one moves on to form 1.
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

// Tab is left out because TOML strings may hold it raw. Line feed and carriage return do count, so
// the multi-line writers make their own exceptions for them.
bool is_control(std::uint32_t value) {
  return (value < 0x20 && value != 0x09) || value == 0x7F;
}

// This must cover the whole set TOML trims after a line-ending backslash; with one missing, a fold
// could swallow part of the wanted value.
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
  // TOML drops a line end right after the opening quotes. Writing one here each time protects a
  // value that itself begins with a line end, which would otherwise lose it.
  std::string out = choices.next(2) == 0 ? "\"\"\"\n" : "\"\"\"\r\n";
  std::size_t raw_quotes = 0;  // three in a row would close the string
  for (std::size_t i = 0; i < points.size(); ++i) {
    const std::uint32_t value = points[i].value;
    // A raw carriage return is legal only as half of a CRLF pair, so the next point has to be
    // looked at before choosing.
    const bool crlf = value == '\r' && i + 1 < points.size() &&
                      points[i + 1].value == '\n';
    // A line-ending backslash drops the blanks and line ends after it, so it
    // may only stand before a character that is not one of them.
    if (!is_blank_or_line_end(value) && choices.next(8) == 0) {
      static constexpr std::string_view kFolds[] = {
          "\\\n", "\\ \t\n  \n\t", "\\\r\n\r\n", "\\\t \r\n \n"};
      out += kFolds[choices.next(4)];
      // The fold now stands between the quotes before and after it, so the count restarts.
      raw_quotes = 0;
    }
    bool raw = choices.next(6) != 0;
    if (value == '"') {
      // Of five quotes in a row, at least the third is escaped. Two raw ones may still touch the
      // closing delimiter, which TOML reads as content.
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
    // The pair goes out together and the line feed is skipped. Left to its own turn, it could be
    // escaped and leave a bare carriage return behind.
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
    // Literal strings have no escapes, so one apostrophe or control character rules the form out
    // for the whole text.
    if (is_control(point.value) || point.value == '\'') return std::nullopt;
    out += point.bytes;
  }
  out += "'";
  return out;
}

std::optional<std::string> multiline_literal_string(
    std::string_view text, const std::vector<CodePoint>& points,
    Choices& choices) {
  // One or two apostrophes fit anywhere, even at the end: a'' is written with five in a row before
  // the end, and the last three close the string.
  if (text.find("'''") != std::string_view::npos) return std::nullopt;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const std::uint32_t value = points[i].value;
    // With no escape to fall back on, a carriage return without its line feed cannot be written.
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

Placed document_around(std::string_view value, Choices& choices,
                       std::string_view name) {
  static constexpr std::string_view kKeys[] = {
      "lancedb_path",          "\"lancedb_path\"",     "'lancedb_path'",
      "\"lancedb\\u005Fpath\"", "\"lanc\\x65db_path\"", "\"\\u006cancedb_path\""};
  static constexpr std::string_view kEquals[] = {" = ", "=", "\t=  ", " =\t"};
  // None of these opens a table, so the assignment that follows stays at the top level of the
  // document.
  static constexpr std::string_view kBefore[] = {
      "",
      "# store of the vector index\n",
      "a = 1\nb.c = [1, 2.5, { d = true }]\n",
      "\n\r\n \t\n",
      "z = 1979-05-27T07:32:00Z\n",
  };
  // A second lancedb_path appears here only under a table header, where it is another key and not
  // a duplicate. Entries start with a line end or a comment, or are empty, so none runs into the
  // value.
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
  // A name other than the default has no entry in kKeys, so it has to be spelled through
  // basic_string.
  if (name != "lancedb_path" || choices.next(4) == 0) {
    // The name as a basic string with any of its characters escaped.
    doc.text += basic_string(code_points(name), choices);
  } else {
    doc.text += pick(kKeys);
  }
  doc.text += pick(kEquals);
  // Must be taken after the separator and before the value. It counts bytes, a byte order mark
  // included: a bare key with " = " and nothing before it puts the value at 15.
  doc.value_start = doc.text.size();
  doc.text += value;
  doc.text += pick(kAfter);
  return doc;
}

std::string with_underscores(std::string_view digits, Choices& choices) {
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // An underscore is written only between two digits already known to exist, so none leads,
    // trails or doubles.
    if (i > 0 && choices.next(5) == 0) out += '_';
    out += digits[i];
  }
  return out;
}

std::string refusal_at(std::string_view input, const Placed& doc,
                       std::size_t literal_size) {
  auto config = parse_purge_config(held(doc.text));
  const std::string context = "  document: \"" + c_string(doc.text) + "\"\n";
  require(!config, "a number as lancedb_path is accepted", input, context);
  const ConfigParseError& fault = config.error();
  // The end is exclusive and the size is the literal's alone: one digit at 15 gives 15..16,
  // whatever text follows.
  const Span span{doc.value_start, doc.value_start + literal_size};
  require(fault.span() == span,
          "a number written by the harness is refused at another span", input,
          context + "  message: " + fault.message() + "\n  want: " +
              std::to_string(span.start) + ".." + std::to_string(span.end) +
              "\n  got: " +
              (fault.span() ? std::to_string(fault.span()->start) + ".." +
                                  std::to_string(fault.span()->end)
                            : std::string("none")));
  return fault.message();
}

void expect_refusal(std::string_view input, const Placed& doc,
                    std::size_t literal_size, const std::string& want) {
  const std::string got = refusal_at(input, doc, literal_size);
  require(got == want, "a number written by the harness gives another message",
          input,
          "  document: \"" + c_string(doc.text) + "\"\n" +
              show_pair("want", want, "got", got));
}

double any_double(Choices& choices) {
  // The first draw ends up in the top 16 bits: the sign, the eleven exponent bits and four
  // fraction bits. A first draw of 0x7FF0 followed by zeros is therefore infinity.
  std::uint64_t bits = choices.next(1u << 16);
  for (int i = 0; i < 3; ++i) bits = (bits << 16) | choices.next(1u << 16);
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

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
    // Without a precision, to_chars writes the shortest digits that read back to the same double.
    // Case 2 asks for 16 to 30 places, which is 17 to 31 significant digits.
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
    // Fixed output for 5 is "5", which TOML would read as an integer. "1e+22" needs no point,
    // since its exponent already makes it a float.
    if (mantissa.find('.') == std::string::npos && exponent.empty()) {
      mantissa += ".0";  // a float needs a fraction or an exponent
    }
    if (mantissa[0] != '-' && choices.next(4) == 0) literal += '+';
    // Underscores go between digits only: never beside the point or sign.
    std::size_t from = 0;
    // Negative zero arrives as "-0", so its sign survives here as well.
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
        // A minus changes the value and is kept, while a plus is optional: 1e+22 may become 1e22.
        if (exponent[0] == '-' || choices.next(2) == 0) literal += exponent[0];
        digits_from = 1;
      }
      literal += with_underscores(exponent.substr(digits_from), choices);
    }
  }
  return literal;
}

}  // namespace quorin::fuzz
