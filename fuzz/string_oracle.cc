// SPDX-License-Identifier: Apache-2.0
// The string oracle: the bytes, taken as the wanted value of lancedb_path,
// are written out by this harness in each TOML string form that can hold
// them (escaping where needed, mixing escape forms), and the reader must
// hand back exactly those bytes.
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
#include "toml_writers.h"

namespace quorin::fuzz {
namespace {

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

}  // namespace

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

}  // namespace quorin::fuzz
