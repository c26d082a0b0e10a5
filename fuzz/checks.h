// SPDX-License-Identifier: Apache-2.0
// The fuzzer's invariants, one file each; config_fuzzer.cc runs them all on
// every input that is valid UTF-8.
#pragma once

#include <string_view>

#include "choices.h"
#include "toml/faults/parse_error.h"

namespace quorin::fuzz {

// fault_shape.cc: what every fault leaving the reader is, and both entry
// points agree.
void check_fault(const ConfigParseError& fault, std::string_view text);
void check_raw(std::string_view text);

// shifted_text.cc: text put in front moves every span by its length.
void check_shifted(std::string_view text);

// line_ends.cc: CRLF for LF and a final line feed change no answer.
void check_line_ends(std::string_view text);

// string_oracle.cc: the input as lancedb_path, in every string form.
void check_strings(std::string_view text);

// integer_oracle.cc and float_oracle.cc: numbers as lancedb_path are
// refused with their value; all three draw from one stream of choices.
void check_integer(std::string_view input, Choices& choices);
void check_float(std::string_view input, Choices& choices);
void check_float_text(std::string_view input, Choices& choices);

// document_oracle.cc: a whole valid document yields its lancedb_path.
void check_document(std::string_view text);

// kind_oracle.cc: values of other kinds as lancedb_path are refused.
void check_kinds(std::string_view text);

// kept_tree.cc: the tool's tree and the whole tree agree.
void check_kept_tree(std::string_view text);

}  // namespace quorin::fuzz
