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
#include "document_writer.h"
#include "invariant.h"
#include "toml/faults/parse_error.h"
#include "toml_writers.h"

namespace quorin::fuzz {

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

}  // namespace quorin::fuzz
