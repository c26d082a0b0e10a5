// SPDX-License-Identifier: Apache-2.0
// Documents built to make the reader slow, for the adversarial benchmark
// and the linear-cost test (tests/linear):
// faults of every kind every few lines, hundreds of thousands of tables,
// groups and keys at the depth limits, single lines of tens of megabytes,
// strings made only of escapes and faults at the end of a huge line. Each
// is made in memory by a deterministic generator, so every run parses the
// same bytes, and each grows by repeating one unit, so a size ten times
// larger holds ten times as many of the same constructs.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace quorin::bench {

// A valid config-like document of about `bytes` bytes with, every few
// lines, one fault of each kind: unclosed strings and arrays, bad escapes,
// bad numbers, duplicate keys, stray brackets, lone carriage returns and
// control bytes in comments.
std::string make_fault_ridden_document(std::size_t bytes);

// `tables` headers `[tN]`, each followed by `keys` key-value lines.
std::string make_many_tables_document(std::size_t tables, std::size_t keys);

// Values nested as deep as the reader allows, arrays and inline tables in
// turn, one per line.
std::string make_deep_groups_document(std::size_t bytes);

// Keys of as many dotted parts as the reader allows, all but the last part
// shared, so every line walks the full depth.
std::string make_deep_dotted_keys_document(std::size_t bytes);

// Table and array-of-tables headers with paths as deep as the reader
// allows, each with one key under it.
std::string make_deep_headers_document(std::size_t bytes);

// One line `a = [1,1,1,...]` of about `bytes` bytes.
std::string make_long_array_line_document(std::size_t bytes);

// One line holding an inline table of about `bytes` bytes whose entries
// cycle through every kind of value, so the line is many kinds of token.
std::string make_long_mixed_line_document(std::size_t bytes);

// Controls for the two long lines: the same array with one value a line,
// and one table of `kN = N` lines, so a cost that follows the size of one
// array or table rather than the length of a line shows in both.
std::string make_long_array_lines_document(std::size_t bytes);
std::string make_wide_table_document(std::size_t bytes);

// A table `[a]` of half the bytes in `kN = N` lines, left for `[b]`, then
// headers `[a.xN]` under it for the other half: every one of them looks
// `a` up again after the assembly has left it.
std::string make_reentered_table_document(std::size_t bytes);

// One basic string of about `bytes` bytes made only of escapes.
std::string make_escaped_basic_string_document(std::size_t bytes);

// The same in one multi-line basic string, with line feeds and
// line-ending backslashes among the escapes.
std::string make_escaped_multiline_string_document(std::size_t bytes);

// `x = [` then `1,` until about `bytes` bytes, never closed: a fault the
// reader finds only at the end of the one line.
std::string make_unclosed_array_line_document(std::size_t bytes);

// `x = ` then `[` (or `{`) until about `bytes` bytes: the nesting limit
// is passed at the 81st byte and the rest of the line comes after it.
std::string make_open_brackets_line_document(std::size_t bytes, char open);

// A single line of about `bytes` bytes ending in a basic string left open;
// `wide` fills it with two-byte characters instead of ASCII.
std::string make_unclosed_string_line_document(std::size_t bytes, bool wide);

inline constexpr std::size_t kMb = std::size_t{1} << 20;

// A family of documents that grow by repeating one unit: the benchmark
// times each at `sizes`, and the linear-cost test counts the instructions
// of a read at two sizes of its own.
struct SlowFamily {
  const char* name;
  bool accepted;                   // whether the reader takes it
  bool sized_in_tables;            // `make` counts tables, not bytes
  std::vector<std::size_t> sizes;  // the benchmark's
  std::function<std::string(std::size_t)> make;
};

// Every family, the config-like documents first.
std::vector<SlowFamily> slow_families();

}  // namespace quorin::bench
