// SPDX-License-Identifier: Apache-2.0
#include "invariant.h"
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

namespace quorin::fuzz {

// Copies the bytes, so the result stays valid after the caller's view is gone.
std::shared_ptr<const std::string> held(std::string_view text) {
  return std::make_shared<const std::string>(text);
}

// A quote, a backslash and every byte outside printable ASCII are escaped: a tab becomes \x09, and
// the two UTF-8 bytes of é become \xC3\xA9.
std::string c_string(std::string_view bytes) {
  std::string out;
  for (const char ch : bytes) {
    // Without the cast, a signed char of 0x80 or more would be negative and fail the range tests.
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
  // Views need not end in a null, hence the explicit lengths; a null byte in the text prints as
  // \x00 instead of cutting it short.
  std::fprintf(stderr, "\n==quorin invariant== %.*s\n  text: \"%s\"\n%.*s\n",
               static_cast<int>(property.size()), property.data(),
               c_string(text).c_str(), static_cast<int>(detail.size()),
               detail.data());
  // The trap skips the flushing of a normal exit.
  std::fflush(stderr);
  __builtin_trap();
}

// Callers build the detail even when the property holds.
void require(bool holds, std::string_view property, std::string_view text,
             std::string_view detail) {
  if (!holds) broken(property, text, detail);
}

std::string show_pair(std::string_view want_label, std::string_view want,
                      std::string_view got_label, std::string_view got) {
  return "  " + std::string(want_label) + ": \"" + c_string(want) + "\"\n  " +
         std::string(got_label) + ": \"" + c_string(got) + "\"";
}

Outcome read_once(std::string_view text) {
  auto config = parse_purge_config(held(text));
  // A set path marks success; on refusal it is nullopt and the message and optional span are
  // filled.
  if (config) return {std::move(config->lancedb_path), {}, std::nullopt};
  return {std::nullopt, config.error().message(), config.error().span()};
}

}  // namespace quorin::fuzz
