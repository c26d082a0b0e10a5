// SPDX-License-Identifier: Apache-2.0
// toml_to_json: the conformance printer, a test tool that is never
// installed. It reads TOML from standard input, runs the same strict UTF-8
// check the tool's file read runs, then the reader, and prints the document
// in toml-test's tagged JSON: tables as objects, arrays as arrays, every
// scalar as {"type": T, "value": S} with S a JSON string. On a fault it
// writes the rendered fault to standard error and exits 1.
//
// With --record it runs the record mapping instead and prints the store path
// it found, so the mapping's faults can be seen on any document.
//
// The printer walks the tree with its own stack of open containers, like the
// reader's passes, so deep nesting costs heap rather than process stack.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "config/purge_config.h"
#include "toml/faults/parse_error.h"
#include "toml/reader.h"
#include "toml/tree/document.h"
#include "toml/values/convert.h"
#include "toml/values/datetime.h"

namespace quorin {
namespace {

// Held shared, as the tool holds the text it read.
using Text = std::shared_ptr<const std::string>;

constexpr int kExitFault = 1;
constexpr int kExitUsage = 2;
constexpr int kExitWriteFailed = 3;

// The text the tool reports when its file read refuses the bytes.
constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

std::string read_all_stdin() {
  std::string text;
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
    text.append(buffer, got);
  }
  return text;
}

// False when the stream did not take the whole text.
bool write_out(std::FILE* stream, std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
         std::fflush(stream) == 0;
}

// JSON string: the escapes JSON requires, every other control character as
// \u00XX, and all other bytes (valid UTF-8 by then) passed through.
void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", byte);
          out += escape;
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

void append_scalar(std::string& out, std::string_view type,
                   std::string_view value) {
  out += "{\"type\":";
  append_json_string(out, type);
  out += ",\"value\":";
  append_json_string(out, value);
  out += '}';
}

std::string two_digits(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

// RFC 3339 text: seconds always, the fraction only when not zero and without
// trailing zeros, the offset as Z or +HH:MM / -HH:MM.
std::string render_datetime(const DateTime& dt) {
  std::string out;
  const bool has_date = dt.form != DateTime::Form::kLocalTime;
  const bool has_time = dt.form != DateTime::Form::kLocalDate;
  if (has_date) {
    char date[32];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", dt.year, dt.month,
                  dt.day);
    out += date;
  }
  if (has_date && has_time) out += 'T';
  if (has_time) {
    out += two_digits(dt.hour) + ':' + two_digits(dt.minute) + ':' +
           two_digits(dt.second);
    if (dt.nanosecond != 0) {
      char fraction[16];
      std::snprintf(fraction, sizeof fraction, "%09u",
                    static_cast<unsigned>(dt.nanosecond));
      std::string digits = fraction;
      while (digits.back() == '0') digits.pop_back();
      out += '.' + digits;
    }
  }
  if (dt.form == DateTime::Form::kOffsetDateTime) {
    if (dt.offset_minutes == 0) {
      out += 'Z';
    } else {
      const int magnitude =
          dt.offset_minutes < 0 ? -dt.offset_minutes : dt.offset_minutes;
      out += dt.offset_minutes < 0 ? '-' : '+';
      out += two_digits(magnitude / 60) + ':' + two_digits(magnitude % 60);
    }
  }
  return out;
}

std::string_view datetime_type(DateTime::Form form) {
  switch (form) {
    case DateTime::Form::kOffsetDateTime: return "datetime";
    case DateTime::Form::kLocalDateTime: return "datetime-local";
    case DateTime::Form::kLocalDate: return "date-local";
    case DateTime::Form::kLocalTime: return "time-local";
  }
  return "datetime";
}

// Enough digits that the text reads back as the same double.
std::string render_double(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// A number the mapping would refuse, positioned on its literal.
ConfigParseError number_fault(const Value& value, std::string message,
                              const Text& text) {
  ConfigParseError fault = ConfigParseError::from_message(std::move(message));
  fault.fill_span(value.span);
  fault.attach_input(text);
  return fault;
}

// Appends a scalar; nothing when it is a number that does not convert.
std::optional<ConfigParseError> append_value_scalar(std::string& out,
                                                    const Value& value,
                                                    const Text& text) {
  switch (value.kind) {
    case ValueKind::kString:
      append_scalar(out, "string", value.text());
      break;
    case ValueKind::kInteger: {
      auto integer = classify_integer(value.text(), value.radix());
      if (!integer) return number_fault(value, "integer number overflowed", text);
      append_scalar(out, "integer", integer_decimal(*integer));
      break;
    }
    case ValueKind::kFloat: {
      auto number = convert_float(value.text());
      if (!number) {
        return number_fault(value, "floating-point number overflowed", text);
      }
      append_scalar(out, "float", render_double(*number));
      break;
    }
    case ValueKind::kBoolean:
      append_scalar(out, "bool", value.boolean ? "true" : "false");
      break;
    case ValueKind::kDateTime: {
      const DateTime datetime = datetime_of(value);
      append_scalar(out, datetime_type(datetime.form),
                    render_datetime(datetime));
      break;
    }
    case ValueKind::kArray:
    case ValueKind::kTable:
      break;  // containers are opened by the walk
  }
  return std::nullopt;
}

// One open array or table and the index of its next element.
struct Frame {
  const Value* container;
  std::size_t next;
};

std::size_t element_count(const Value& container) {
  return container.kind == ValueKind::kTable
             ? container.table()->entries().size()
             : container.array()->items.size();
}

// Appends a scalar, or opens a container and pushes it.
std::optional<ConfigParseError> begin_value(std::string& out,
                                            std::vector<Frame>& stack,
                                            const Value& value,
                                            const Text& text) {
  if (value.kind == ValueKind::kTable) {
    out += '{';
    stack.push_back({&value, 0});
    return std::nullopt;
  }
  if (value.kind == ValueKind::kArray) {
    out += '[';
    stack.push_back({&value, 0});
    return std::nullopt;
  }
  return append_value_scalar(out, value, text);
}

std::optional<ConfigParseError> render_document(std::string& out,
                                                const Document& document,
                                                const Text& text) {
  std::vector<Frame> stack;
  if (auto fault = begin_value(out, stack, document.root(), text)) return fault;
  while (!stack.empty()) {
    Frame& top = stack.back();
    const Value& container = *top.container;
    if (top.next == element_count(container)) {
      out += container.kind == ValueKind::kTable ? '}' : ']';
      stack.pop_back();
      continue;
    }
    const std::size_t index = top.next++;
    if (index > 0) out += ',';
    const Value* element = nullptr;
    if (container.kind == ValueKind::kTable) {
      const Entry& entry = container.table()->entries()[index];
      append_json_string(out, entry.key(document.arena()));
      out += ':';
      element = &entry.value;
    } else {
      element = &container.array()->items[index];
    }
    // May push, so `top` is not used after this.
    if (auto fault = begin_value(out, stack, *element, text)) return fault;
  }
  out += '\n';
  return std::nullopt;
}

int fail_with(const ConfigParseError& fault) {
  write_out(stderr, fault.render_to_string());
  return kExitFault;
}

int print_json(const Text& text) {
  auto document = read_toml(text);
  if (!document) return fail_with(document.error());
  std::string out;
  if (auto fault = render_document(out, *document, text)) {
    return fail_with(*fault);
  }
  return write_out(stdout, out) ? 0 : kExitWriteFailed;
}

int print_record(const Text& text) {
  auto config = parse_purge_config(text);
  if (!config) return fail_with(config.error());
  return write_out(stdout, config->lancedb_path + "\n") ? 0 : kExitWriteFailed;
}

int run(int argc, char** argv) {
  bool record = false;
  if (argc == 2 && std::string_view(argv[1]) == "--record") {
    record = true;
  } else if (argc != 1) {
    write_out(stderr, "usage: toml_to_json [--record] < file.toml\n");
    return kExitUsage;
  }
  const Text text = std::make_shared<const std::string>(read_all_stdin());
  if (!is_valid_utf8(*text)) {
    write_out(stderr, std::string(kNotUtf8) + "\n");
    return kExitFault;
  }
  return record ? print_record(text) : print_json(text);
}

}  // namespace
}  // namespace quorin

int main(int argc, char** argv) { return quorin::run(argc, argv); }
