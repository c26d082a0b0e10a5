// SPDX-License-Identifier: Apache-2.0
// The integer oracle: an integer drawn from the bytes, written with radix
// prefixes, signs and underscores, and often next to the edge of a class,
// must be refused as lancedb_path with the value and class the harness
// works out itself, at the literal's span.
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

__extension__ typedef unsigned __int128 Wide;

std::string wide_decimal(Wide value) {
  if (value == 0) return "0";
  std::string digits;
  while (value != 0) {
    digits += static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  }
  return {digits.rbegin(), digits.rend()};
}

}  // namespace

void check_integer(std::string_view input, Choices& choices) {
  static constexpr int kRadixes[] = {10, 10, 16, 8, 2};
  const int radix = kRadixes[choices.next(5)];
  const std::uint32_t bits = radix == 16 ? 4 : radix == 8 ? 3 : 1;
  const std::uint32_t max_digits =
      radix == 10 ? 42 : (132 + bits - 1) / bits;  // a little past 128 bits
  const std::uint32_t count = 1 + choices.next(max_digits);
  static constexpr char kDigits[] = "0123456789abcdef";
  const bool upper = choices.next(2) == 0;
  std::string digits;
  Wide magnitude = 0;
  bool too_big = false;
  for (std::uint32_t i = 0; i < count; ++i) {
    // A decimal integer has no leading zero; prefixed ones may.
    std::uint32_t digit = choices.next(static_cast<std::uint32_t>(radix));
    if (radix == 10 && i == 0 && count > 1 && digit == 0) digit = 1;
    char ch = kDigits[digit];
    if (upper && ch >= 'a') ch = static_cast<char>(ch - 'a' + 'A');
    digits += ch;
    const Wide limit = ~Wide{0};
    if (magnitude > (limit - digit) / static_cast<Wide>(radix)) too_big = true;
    magnitude = magnitude * static_cast<Wide>(radix) + digit;
  }
  if (choices.next(3) == 0) {
    // Next to the edge of a class, where an off-by-one would show.
    static constexpr Wide kOne = 1;
    static constexpr Wide kEdges[] = {
        0,           (kOne << 63) - 1, kOne << 63, (kOne << 64) - 1,
        kOne << 64,  (kOne << 127) - 1, kOne << 127, ~Wide{0}};
    const Wide edge = kEdges[choices.next(8)];
    const std::uint32_t step = choices.next(3);
    const bool up = choices.next(2) == 0 && edge <= ~Wide{0} - step;
    magnitude = up || edge < step ? edge + step : edge - step;
    too_big = false;
    digits.clear();
    Wide rest = magnitude;
    do {
      char ch = kDigits[static_cast<int>(rest % static_cast<Wide>(radix))];
      if (upper && ch >= 'a') ch = static_cast<char>(ch - 'a' + 'A');
      digits.insert(digits.begin(), ch);
      rest /= static_cast<Wide>(radix);
    } while (rest != 0);
  }
  std::string sign;
  if (radix == 10) {
    const std::uint32_t s = choices.next(3);
    sign = s == 0 ? "" : s == 1 ? "+" : "-";
  }
  std::string literal = sign;
  if (radix == 16) literal += "0x";
  if (radix == 8) literal += "0o";
  if (radix == 2) literal += "0b";
  literal += with_underscores(digits, choices);

  const bool negative = sign == "-" && magnitude != 0;
  const Wide i64_max = (Wide{1} << 63) - 1;
  const Wide u64_max = (Wide{1} << 64) - 1;
  const Wide i128_max = (Wide{1} << 127) - 1;
  std::string want;
  if (too_big || (negative && magnitude > i128_max + 1)) {
    want = "integer number overflowed";
  } else {
    std::string described =
        "integer `" + std::string(negative ? "-" : "") +
        wide_decimal(magnitude) + "`";
    if (negative ? magnitude > i64_max + 1
                 : magnitude > u64_max && magnitude <= i128_max) {
      described += " as i128";
    } else if (!negative && magnitude > i128_max) {
      described += " as u128";
    }
    want = "invalid type: " + described + ", expected a string";
  }
  expect_refusal(input, document_around(literal, choices), literal.size(),
                 want);
}

}  // namespace quorin::fuzz
