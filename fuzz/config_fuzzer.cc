// SPDX-License-Identifier: Apache-2.0
// libFuzzer entry point for the configuration reading path, run the way the
// tool runs it: the strict UTF-8 check that read_text_file applies, then
// parse_purge_config, then on a fault the report text the user would see.
// Sanitizers catch memory and undefined-behaviour faults; the checks below
// catch wrong answers, each ending in a trap with a line on stderr saying
// which property broke.
//
// The checks that run on every input:
//  - Properties of any read of the raw bytes: a fault's span lies inside the
//    text, it carries the text, and its frame names an existing line and
//    shows that line; the frame is recomputed here from the line and column
//    rules and must match byte for byte, as must the chain's indentation.
//  - Moving the text: a blank line, a comment or a byte order mark put in
//    front changes no answer and moves every span by its own length, which
//    catches positions left relative to a token.
//  - A string oracle: the bytes, taken as the wanted value of lancedb_path,
//    are written out by this harness in each TOML string form that can hold
//    them (escaping where needed, mixing escape forms), and the reader must
//    hand back exactly those bytes.
//  - A number oracle: an integer and a float drawn from the bytes, written
//    with radix prefixes, signs, underscores and exponents, must be refused
//    as lancedb_path at the literal's span, the integer with the value and
//    class the harness works out itself, the float with a rendering that
//    reads back to it through strtod and has the fewest digits that do.
//  - Whole documents and refused kinds, written by the harness.
//  - The tree the tool reads against the whole tree of the same text.
// The harness knows each answer, so no second reader is needed. Each check
// has a file of its own; checks.h lists them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/utf8.h"
#include "checks.h"
#include "choices.h"

namespace quorin::fuzz {
namespace {

void check_numbers(std::string_view text) {
  Choices choices(text);
  choices.next(1);  // not the stream the string oracle saw
  check_integer(text, choices);
  check_float(text, choices);
  check_float_text(text, choices);
}

}  // namespace
}  // namespace quorin::fuzz

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // A call-stack listing in every chain would make each run slow and each
  // report longer than the one users see by default.
  unsetenv("QUORIN_BACKTRACE");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // read_text_file refuses anything else before the reader sees it.
  if (!quorin::is_valid_utf8(text)) return 0;
  quorin::fuzz::check_raw(text);
  quorin::fuzz::check_shifted(text);
  quorin::fuzz::check_line_ends(text);
  quorin::fuzz::check_strings(text);
  quorin::fuzz::check_numbers(text);
  quorin::fuzz::check_document(text);
  quorin::fuzz::check_kinds(text);
  quorin::fuzz::check_kept_tree(text);
  return 0;
}
