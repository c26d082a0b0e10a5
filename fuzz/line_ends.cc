// SPDX-License-Identifier: Apache-2.0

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

#include "checks.h"
#include "config/purge_config.h"
#include "invariant.h"
#include "toml/faults/parse_error.h"

namespace quorin::fuzz {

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

}  // namespace quorin::fuzz
