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
#include <string_view>

#include "config/byte_classes.h"
#include "config/convert.h"
#include "config/datetime.h"
#include "config/decimal_shape.h"
#include "config/document.h"
#include "config/fault_collector.h"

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

// Every scalar the common reading below leaves, read in full.
UnquotedScalar decode_unusual_scalar(std::string_view text, std::size_t base,
                                     FaultCollector& faults, TextStore& store);

namespace scalar_detail {

// The common shapes that a plain decimal's reading stops short of: digits
// with underscores, a radix integer, a date-time. `start` is 1 after a
// sign; `stop` is where the plain reading of the number after it stopped,
// before its end.
bool read_less_common(std::string_view text, std::size_t start,
                      std::size_t stop, UnquotedScalar& out, TextStore& store);

// The shapes nearly every configuration scalar has, each with nothing to
// refuse: true and false, inf and nan with an optional sign, a decimal
// integer or float, a radix integer, a date-time. The plainest of them are
// read here inline, and their text stays a view; the result is the one the
// full reading gives. False for any text the full reading must refuse or
// that these do not cover.
[[gnu::always_inline]] inline bool read_common(std::string_view text,
                                             UnquotedScalar& out,
                                             TextStore& store) {
  if (text.empty()) return false;
  std::size_t start = 0;
  if (!is_digit(text[0])) {
    switch (text[0]) {
      case 't':
        if (text != "true") return false;
        out.kind = ValueKind::kBoolean;
        out.boolean = true;
        out.text = text;
        return true;
      case 'f':
        if (text != "false") return false;
        out.kind = ValueKind::kBoolean;
        out.text = text;
        return true;
      case '+':
      case '-':
        start = 1;
        if (text.size() > 1 && is_digit(text[1])) break;
        [[fallthrough]];
      default: {
        const std::string_view rest = text.substr(start);
        if (rest != "inf" && rest != "nan") return false;
        out.kind = ValueKind::kFloat;
        out.text = text;
        return true;
      }
    }
  }
  const std::string_view number = text.substr(start);
  const DecimalShape shape = read_decimal_shape</*kUnderscores=*/false>(number);
  if (shape.end < number.size()) {
    return read_less_common(text, start, shape.end, out, store);
  }
  // A zero leads only alone. The mantissa has a digit: it starts with one.
  if (number[0] == '0' && shape.mantissa_digits > 1) return false;
  if (shape.is_float()) {
    if (!shape.is_complete(number) || !certainly_converts(number, shape)) {
      return false;
    }
    out.kind = ValueKind::kFloat;
  } else {
    if (shape.mantissa_digits > short_integer_digits(10)) return false;
    out.kind = ValueKind::kInteger;
  }
  out.text = text;
  return true;
}

}  // namespace scalar_detail

// `text` is the scalar as written (empty for a placeholder); `base` its
// offset in the whole text.
[[gnu::always_inline]] inline UnquotedScalar decode_unquoted_scalar(
    std::string_view text, std::size_t base, FaultCollector& faults,
    TextStore& store) {
  UnquotedScalar scalar;
  if (scalar_detail::read_common(text, scalar, store)) [[likely]] return scalar;
  return decode_unusual_scalar(text, base, faults, store);
}

}  // namespace quorin
