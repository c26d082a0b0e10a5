// SPDX-License-Identifier: Apache-2.0
// Unquoted scalars: classified as boolean, integer (with its radix), float,
// special float, date-time or an unquoted string, and decoded to the text the
// record mapping converts (sign kept in radix 10, prefix and underscores
// dropped). Every fault found on the way is offered; a fault never stops the
// classification. Whether a number converts is learnt here too, so that
// the record mapping need not convert it again: the common shapes tell it
// from their digits alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/byte_classes.h"
#include "toml/faults/fault_collector.h"
#include "toml/tree/text_store.h"
#include "toml/tree/value.h"
#include "toml/values/convert.h"
#include "toml/values/datetime.h"
#include "toml/values/decimal_shape.h"

namespace quorin {

struct UnquotedScalar {
  ValueKind kind = ValueKind::kString;
  std::string_view text;
  std::uint8_t radix = 10;
  bool boolean = false;
  // Integers and floats: whether classify_integer(text, radix), or
  // convert_float(text), gives a value.
  bool converts = true;
  DateTime datetime;
};

// The full reading, offering every fault: for every scalar the common
// reading below leaves.
UnquotedScalar decode_unusual_scalar(std::string_view text, std::size_t base,
                                     FaultCollector& faults, TextStore& store);

// The plainest scalars, most of a configuration's: an unsigned decimal
// integer of at most 18 digits with no underscore and no leading zero, and
// the two booleans. Each is its own text, has nothing to refuse and, for
// the integer, always converts, so all there is to learn of it is which it
// is: the assembly asks this first and builds the value at once.
enum class Plainest : std::uint8_t { kNone, kInteger, kTrue, kFalse };

[[gnu::always_inline]] inline Plainest read_plainest(std::string_view text) {
  const std::size_t size = text.size();
  if (size == 0) return Plainest::kNone;
  const char* const data = text.data();
  if (is_digit(data[0])) {
    if (size > short_integer_digits(10) || (data[0] == '0' && size > 1)) {
      return Plainest::kNone;
    }
    for (std::size_t i = 1; i < size; ++i) {
      if (!is_digit(data[i])) return Plainest::kNone;
    }
    return Plainest::kInteger;
  }
  if (size == 4 && std::memcmp(data, "true", 4) == 0) return Plainest::kTrue;
  if (size == 5 && std::memcmp(data, "false", 5) == 0) return Plainest::kFalse;
  return Plainest::kNone;
}

namespace scalar_detail {

// What the inline part of the common reading made of a scalar.
enum class CommonRead : std::uint8_t {
  kRead,        // the scalar is read
  kLessCommon,  // a number that the plain decimal reading stopped short of
  kNotCommon,   // for the full reading
};

// The shapes nearly every configuration scalar has, each with nothing to
// refuse: true and false, inf and nan with an optional sign, a decimal
// integer or float, a radix integer, a date-time. The plainest of them are
// read here inline, and their text stays a view; the result is the one the
// full reading gives. For kLessCommon, `start` is 1 after a sign and `stop`
// where the plain reading of the number after it stopped, before its end.
[[gnu::always_inline]] inline CommonRead read_common(std::string_view text,
                                                   UnquotedScalar& out,
                                                   std::size_t& start,
                                                   std::size_t& stop) {
  if (text.empty()) return CommonRead::kNotCommon;
  start = 0;
  if (!is_digit(text[0])) {
    switch (text[0]) {
      case 't':
        if (text != "true") return CommonRead::kNotCommon;
        out.kind = ValueKind::kBoolean;
        out.boolean = true;
        out.text = text;
        return CommonRead::kRead;
      case 'f':
        if (text != "false") return CommonRead::kNotCommon;
        out.kind = ValueKind::kBoolean;
        out.text = text;
        return CommonRead::kRead;
      case '+':
      case '-':
        start = 1;
        if (text.size() > 1 && is_digit(text[1])) break;
        [[fallthrough]];
      default: {
        const std::string_view rest = text.substr(start);
        if (rest != "inf" && rest != "nan") return CommonRead::kNotCommon;
        out.kind = ValueKind::kFloat;
        out.text = text;
        return CommonRead::kRead;
      }
    }
  }
  const std::string_view number = text.substr(start);
  const DecimalShape shape = read_decimal_shape</*kUnderscores=*/false>(number);
  const bool leading_zero = shape.has_leading_zero(number);
  if (shape.mantissa_end == number.size()) {
    // Digits alone, most numbers: a decimal integer.
    if (leading_zero || shape.mantissa_digits > short_integer_digits(10)) {
      return CommonRead::kNotCommon;
    }
    out.kind = ValueKind::kInteger;
    out.text = text;
    return CommonRead::kRead;
  }
  if (shape.end < number.size()) {
    stop = shape.end;
    return CommonRead::kLessCommon;
  }
  if (leading_zero || !shape.is_complete(number) ||
      !certainly_converts(number, shape)) {
    return CommonRead::kNotCommon;
  }
  out.kind = ValueKind::kFloat;
  out.text = text;
  return CommonRead::kRead;
}

// The rest of the common reading, out of line: digits with underscores, a
// radix integer, a date-time. False for the full reading.
bool read_less_common(std::string_view text, std::size_t start,
                      std::size_t stop, UnquotedScalar& out, TextStore& store);

}  // namespace scalar_detail

// `text` is the scalar as written (empty for a placeholder); `base` its
// offset in the whole text.
[[gnu::always_inline]] inline UnquotedScalar decode_unquoted_scalar(
    std::string_view text, std::size_t base, FaultCollector& faults,
    TextStore& store) {
  UnquotedScalar scalar;
  std::size_t start = 0;
  std::size_t stop = 0;
  switch (scalar_detail::read_common(text, scalar, start, stop)) {
    case scalar_detail::CommonRead::kRead:
      return scalar;
    case scalar_detail::CommonRead::kLessCommon: {
      // A scalar of its own: were `scalar` handed out of line, it could not
      // stay in registers for the plainest shapes.
      UnquotedScalar less_common;
      if (scalar_detail::read_less_common(text, start, stop, less_common,
                                          store)) {
        return less_common;
      }
      break;
    }
    case scalar_detail::CommonRead::kNotCommon:
      break;
  }
  return decode_unusual_scalar(text, base, faults, store);
}

}  // namespace quorin
