// SPDX-License-Identifier: Apache-2.0
// TOML text written by the fuzzer itself: strings in each quoting that
// must decode to given bytes, numbers in the forms TOML allows, and a
// document that places a value as lancedb_path among things that must not
// change the answer. The oracles know what the reader must make of each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "choices.h"

namespace quorin::fuzz {

struct CodePoint {
  std::uint32_t value;
  std::string_view bytes;
};

// The text must be valid UTF-8.
std::vector<CodePoint> code_points(std::string_view text);

// One of the escapes that stand for `value`, in basic strings of either kind.
void append_escape(std::string& out, std::uint32_t value, Choices& choices);

bool is_control(std::uint32_t value);
bool is_blank_or_line_end(std::uint32_t value);

std::string basic_string(const std::vector<CodePoint>& points,
                         Choices& choices);
std::string multiline_basic_string(const std::vector<CodePoint>& points,
                                   Choices& choices);
// None when the literal forms cannot hold the text.
std::optional<std::string> literal_string(const std::vector<CodePoint>& points);
std::optional<std::string> multiline_literal_string(
    std::string_view text, const std::vector<CodePoint>& points,
    Choices& choices);

// The assignment of `value` to lancedb_path inside a document that varies
// around it in ways that must not change the answer.
struct Placed {
  std::string text;
  std::size_t value_start = 0;
};

Placed document_around(std::string_view value, Choices& choices,
                       std::string_view name = "lancedb_path");

// Underscores between some pairs of digits; TOML allows one between any two.
std::string with_underscores(std::string_view digits, Choices& choices);

// Any bit pattern as a double: NaNs, infinities and subnormals included.
double any_double(Choices& choices);

// One of the ways TOML can write `value`.
std::string float_literal(double value, Choices& choices);

// The read of `doc` must fail on the literal placed at doc.value_start;
// gives the fault's message for the caller to judge.
std::string refusal_at(std::string_view input, const Placed& doc,
                       std::size_t literal_size);

// The same, with exactly `want` as the message.
void expect_refusal(std::string_view input, const Placed& doc,
                    std::size_t literal_size, const std::string& want);

}  // namespace quorin::fuzz
