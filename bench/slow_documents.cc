// SPDX-License-Identifier: Apache-2.0
#include "slow_documents.h"

#include "config_documents.h"

#include <cstdint>
#include <string_view>

namespace quorin::bench {
namespace {

// The reader's limits, restated so the documents sit exactly at them; the
// benchmark checks that each document is still accepted.
constexpr std::size_t kDepth = 80;

// A bare key belongs to the root table only while no header has been opened, so this line has to
// come before everything a generator appends.
constexpr std::string_view kStoreLine =
    "lancedb_path = \"/tmp/quorin-bench/store\"\n";

// The loops stop only once the size has reached `bytes`, so the last unit runs past it. The extra
// 4096 bytes leave room for that unit and the closing text without a reallocation.
std::string start(std::size_t bytes) {
  std::string out;
  out.reserve(bytes + 4096);
  out += kStoreLine;
  return out;
}

// `parts` copies of `part.` (the trailing dot included).
void append_path(std::string& out, std::string_view part, std::size_t parts) {
  for (std::size_t i = 0; i < parts; ++i) {
    out += part;
    out += '.';
  }
}

// Repeats `unit` (which is given its index) until `bytes` are reached.
template <typename Unit>
std::string repeat(std::size_t bytes, Unit unit) {
  std::string out = start(bytes);
  // The size is tested between units, never inside one, so a document ends on a whole unit and
  // overshoots by less than one. If `bytes` is no larger than the store line, no unit is written
  // at all.
  for (std::uint64_t index = 0; out.size() < bytes; ++index) {
    unit(out, index);
  }
  return out;
}

}  // namespace

std::string make_fault_ridden_document(std::size_t bytes) {
  // The index goes into both header names, so units do not collide with each other and each fault
  // comes from within its own unit.
  return repeat(bytes, [](std::string& out, std::uint64_t index) {
    out += "\n[block_";
    append_number(out, index);
    out += "]\nname = \"block ";
    append_number(out, index);
    out += "\"\nopen = \"left open\n";
    out += "count = 1\n";
    out += "bad_escape = \"a \\q b \\u12 c\"\n";
    out += "list = [1, 2,\n";
    out += "next = 3\n";
    out += "octal = 0755\n";
    out += "under = 1__000\n";
    out += "float = 1.e5\n";
    out += "count = 2\n";
    out += "]\n";
    out += "cr = 1\r";
    out += "after = 2\n";
    // The space after `\x01` ends the C++ hex escape; without it the `b` of `byte` would be read
    // as another hex digit.
    out += "# a control \x01 byte and a \x7f in a comment\n";
    out += "inline = { a = 1, a = 2 }\n";
    out += "}\n";
    out += "[unclosed_";
    append_number(out, index);
    out += "\n";
    out += "'open key = 1\n";
    out += "date = 2024-13-45\n";
    out += "nested = [[1, 2], [3\n";
    out += "ok = 'fine'\n";
  });
}

std::string make_many_tables_document(std::size_t tables, std::size_t keys) {
  // An estimate for the reservation only, so a low figure costs a regrowth and not a wrong
  // document. With 100,000 tables of 10 keys, the longest header `[t99999]` takes 9 bytes and the
  // longest line `k9 = 999999` takes 12, line feeds included.
  std::string out = start(tables * (keys * 12 + 10));
  for (std::size_t table = 0; table < tables; ++table) {
    out += "[t";
    append_number(out, table);
    out += "]\n";
    for (std::size_t key = 0; key < keys; ++key) {
      out += 'k';
      append_number(out, key);
      out += " = ";
      // Values run on across tables: with 10 keys each, key 3 of table 2 holds 23.
      append_number(out, table * keys + key);
      out += '\n';
    }
  }
  return out;
}

std::string make_deep_groups_document(std::size_t bytes) {
  return repeat(bytes, [](std::string& out, std::uint64_t index) {
    out += 'v';
    append_number(out, index);
    out += " = ";
    // Even levels open an array and odd ones an inline table, so level 79 is a table and the `1`
    // becomes the value of its `a`.
    for (std::size_t level = 0; level < kDepth; ++level) {
      out += level % 2 == 0 ? "[" : "{a = ";
    }
    out += '1';
    // The test comes before the decrement, so the body sees 79 down to 0 and the unsigned counter
    // never wraps inside it. Closers must follow the same parity as the openers, in reverse.
    for (std::size_t level = kDepth; level-- > 0;) {
      out += level % 2 == 0 ? ']' : '}';
    }
    out += '\n';
  });
}

std::string make_deep_dotted_keys_document(std::size_t bytes) {
  return repeat(bytes, [](std::string& out, std::uint64_t index) {
    // 79 shared parts plus the final `kN` make exactly 80. The index in the last part keeps the
    // keys from being duplicates.
    append_path(out, "p", kDepth - 1);
    out += 'k';
    append_number(out, index);
    out += " = ";
    append_number(out, index);
    out += '\n';
  });
}

std::string make_deep_headers_document(std::size_t bytes) {
  return repeat(bytes, [](std::string& out, std::uint64_t index) {
    out += '[';
    // 78 parts here leave room for `tN` and, in the second header, `.list`, which brings that path
    // to exactly 80.
    append_path(out, "h", kDepth - 2);
    out += 't';
    append_number(out, index);
    out += "]\nk = 1\n[[";
    append_path(out, "h", kDepth - 2);
    out += 't';
    append_number(out, index);
    out += ".list]]\nk = 2\n[[";
    // One array of tables that every unit appends to.
    append_path(out, "h", kDepth - 2);
    // This path carries no index, so the array gains one element per unit, while each `tN.list`
    // has just one.
    out += "shared]]\nk = 3\n";
  });
}

std::string make_long_array_line_document(std::size_t bytes) {
  std::string out = start(bytes);
  out += "a = [1";
  while (out.size() < bytes) out += ",1";
  out += "]\n";
  return out;
}

std::string make_long_mixed_line_document(std::size_t bytes) {
  std::string out = start(bytes);
  out += "t = {";
  for (std::uint64_t index = 0; out.size() < bytes; ++index) {
    // The separator goes before every entry but the first, because TOML 1.0 forbids a trailing
    // comma in an inline table.
    if (index != 0) out += ", ";
    out += 'k';
    append_number(out, index);
    // The key's number is already written but its equals sign is not, which lets the default case
    // extend the key: entry 9 becomes `k9.dotted."quoted" = -inf`.
    switch (index % 10) {
      case 0: out += " = 123"; break;
      case 1: out += " = \"text \\t\""; break;
      case 2: out += " = 'literal'"; break;
      case 3: out += " = 6.5e-3"; break;
      case 4: out += " = true"; break;
      case 5: out += " = 1979-05-27T07:32:00Z"; break;
      case 6: out += " = [1, 2.0, \"x\"]"; break;
      case 7: out += " = {a = 1, b.c = 2}"; break;
      case 8: out += " = 0xBEEF"; break;
      default: out += ".dotted.\"quoted\" = -inf"; break;
    }
  }
  out += "}\n";
  return out;
}

// Each element takes three bytes here against two in the single-line array, so equal sizes hold
// about two thirds as many values.
std::string make_long_array_lines_document(std::size_t bytes) {
  std::string out = start(bytes);
  out += "a = [1";
  while (out.size() < bytes) out += ",\n1";
  out += "]\n";
  return out;
}

std::string make_wide_table_document(std::size_t bytes) {
  return repeat(bytes, [](std::string& out, std::uint64_t index) {
    out += 'k';
    append_number(out, index);
    out += " = ";
    append_number(out, index);
    out += '\n';
  });
}

std::string make_reentered_table_document(std::size_t bytes) {
  std::string out = start(bytes);
  out += "[a]\n";
  // The store line and `[a]` count towards the half, as the test is on the whole text.
  for (std::uint64_t index = 0; out.size() < bytes / 2; ++index) {
    out += 'k';
    append_number(out, index);
    out += " = 1\n";
  }
  out += "[b]\n";
  // The index restarts at 0, but the `x` prefix keeps these subtables apart from the `kN` keys
  // already in `a`.
  for (std::uint64_t index = 0; out.size() < bytes; ++index) {
    out += "[a.x";
    append_number(out, index);
    out += "]\n";
  }
  return out;
}

std::string make_escaped_basic_string_document(std::size_t bytes) {
  std::string out = start(bytes);
  out += "s = \"";
  while (out.size() < bytes) {
    // One unit is 30 bytes of TOML that decode to 13. Its quote and backslash are both escaped, so
    // the string stays open until the closing quote below.
    out += "\\u00e9\\n\\t\\\"\\\\\\U0001F600\\b\\f\\r";
  }
  out += "\"\n";
  return out;
}

std::string make_escaped_multiline_string_document(std::size_t bytes) {
  std::string out = start(bytes);
  out += "s = \"\"\"\n";
  while (out.size() < bytes) {
    // The unit adds a real line feed, then a backslash at the end of a line, which makes TOML drop
    // that line break and the three spaces after it.
    out += "\\u00e9\\n\\t\\\"\\\\\\U0001F600\\b\\f\\r\n\\\n   ";
  }
  out += "\"\"\"\n";
  return out;
}

std::string make_unclosed_array_line_document(std::size_t bytes) {
  std::string out = start(bytes);
  out += "x = [";
  while (out.size() < bytes) out += "1,";
  return out;
}

std::string make_open_brackets_line_document(std::size_t bytes, char open) {
  std::string out = start(bytes);
  out += "x = ";
  while (out.size() < bytes) out += open;
  out += '\n';
  return out;
}

std::string make_unclosed_string_line_document(std::size_t bytes,
                                               bool wide) {
  std::string out = start(bytes);
  out += "s = \"";
  // The wide fill is one UTF-8 character appended whole, so the text never ends in half a
  // character.
  const std::string_view fill = wide ? "\xc3\xa9" : "a";
  while (out.size() < bytes) out += fill;
  return out;
}

std::vector<SlowFamily> slow_families() {
  const std::vector<std::size_t> one_to_hundred = {kMb, 10 * kMb, 100 * kMb};
  const std::vector<std::size_t> one_to_fifty = {kMb, 10 * kMb, 50 * kMb};
  // Entries are filled by position, so `accepted` has to be kept in step with what the generator
  // produces. Lambdas fix the second argument where a generator takes two, since `make` passes
  // only a size.
  return {
      {"config/valid", true, false, one_to_hundred, make_config_document},
      {"config/fault_ridden", false, false, one_to_hundred,
       make_fault_ridden_document},
      {"tables_x10_keys", true, true, {1'000, 10'000, 100'000},
       [](std::size_t tables) { return make_many_tables_document(tables, 10); }},
      {"deep_groups", true, false, one_to_hundred, make_deep_groups_document},
      {"deep_dotted_keys", true, false, one_to_hundred,
       make_deep_dotted_keys_document},
      {"deep_headers", true, false, one_to_hundred, make_deep_headers_document},
      {"long_line/array", true, false, one_to_fifty,
       make_long_array_line_document},
      {"long_line/mixed", true, false, one_to_hundred,
       make_long_mixed_line_document},
      {"control/array_lines", true, false, one_to_fifty,
       make_long_array_lines_document},
      {"control/wide_table", true, false, one_to_hundred,
       make_wide_table_document},
      {"reentered_table", true, false, one_to_hundred,
       make_reentered_table_document},
      {"escapes/basic", true, false, one_to_hundred,
       make_escaped_basic_string_document},
      {"escapes/multiline", true, false, one_to_hundred,
       make_escaped_multiline_string_document},
      {"long_line/unclosed_array", false, false, one_to_fifty,
       make_unclosed_array_line_document},
      {"long_line/open_brackets", false, false, one_to_hundred,
       [](std::size_t bytes) {
         return make_open_brackets_line_document(bytes, '[');
       }},
      {"long_line/open_braces", false, false, one_to_hundred,
       [](std::size_t bytes) {
         return make_open_brackets_line_document(bytes, '{');
       }},
      {"fault_at_end/ascii", false, false, one_to_hundred,
       [](std::size_t bytes) {
         return make_unclosed_string_line_document(bytes, false);
       }},
      {"fault_at_end/wide", false, false, one_to_hundred,
       [](std::size_t bytes) {
         return make_unclosed_string_line_document(bytes, true);
       }},
  };
}

}  // namespace quorin::bench
