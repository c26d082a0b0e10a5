// SPDX-License-Identifier: Apache-2.0
// Configuration-like TOML documents of any size for the reader benchmark,
// made in memory by a deterministic generator so every run parses the same
// bytes. They use every construct the reader handles: headers, arrays of
// tables, dotted keys, inline tables, nested arrays, the four string forms
// with escapes, every number form, the four date-time forms and comments.
// They keep to what TOML 1.0 readers accept, so a peer library parses the
// same text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorin::bench {

// A valid document of at least `bytes` bytes (one section past it at most),
// whose root table holds `lancedb_path`.
std::string make_config_document(std::size_t bytes);

// A document dense in small values, the costliest shape for a tree per byte
// of text: tables of short keys holding small integers, booleans, short
// strings, arrays of three integers and inline tables of two keys. Its root
// table holds `lancedb_path`.
std::string make_dense_document(std::size_t bytes);

// The same documents without `lancedb_path`: the tool reads, assembles and
// maps the whole text before it refuses it, which is what a whole-process
// run of the tool should time.
std::string make_pathless_config_document(std::size_t bytes);
std::string make_pathless_dense_document(std::size_t bytes);

// The same document with a fault on its very last line: a basic string left
// open, which the reader reports only after reading everything before it.
std::string make_faulty_config_document(std::size_t bytes);

// Appends `value` in decimal without a temporary string: the generators
// write millions of numbers.
void append_number(std::string& out, std::uint64_t value);

}  // namespace quorin::bench
