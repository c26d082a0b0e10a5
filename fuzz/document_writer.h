// SPDX-License-Identifier: Apache-2.0
// The writer of whole documents for the document and kind oracles.
#pragma once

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

#include "choices.h"
#include "toml_writers.h"

namespace quorin::fuzz {

// --- The document oracle --------------------------------------------------
// A whole document written by the harness, steered by the input's bytes:
// tables by header, by dotted keys and inline, arrays of tables, every kind
// of value, comments, blank lines and both line ends. Every key name is new,
// and a table is only reopened where TOML allows it (a header naming a table
// that so far exists only as a prefix of other headers), so the document is
// valid and must yield the lancedb_path it was given. Then one definition
// that TOML forbids is added, and the read must fail.

inline constexpr int kMaxValueDepth = 4;
// Far below the reader's limit on the parts of one key; header paths grow
// by at most one part per section past this.
inline constexpr std::size_t kMaxKeyParts = 8;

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

  // The generator's recursion is its own, never the input's, and stops at
  // kMaxValueDepth.
  // NOLINTNEXTLINE(misc-no-recursion)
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
    std::string date = two_digits(year / 100) + two_digits(year % 100) +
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
    std::string joined =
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

  // NOLINTNEXTLINE(misc-no-recursion): see value().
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

  // NOLINTNEXTLINE(misc-no-recursion): see value().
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

}  // namespace quorin::fuzz
