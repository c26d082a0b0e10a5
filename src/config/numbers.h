// Unquoted scalars: classified as boolean, integer (with its radix), float,
// special float, date-time or an unquoted string, and decoded to the text the
// record mapping converts (sign kept in radix 10, prefix and underscores
// dropped). Every fault found on the way is offered; a fault never stops the
// classification. Whether a number converts is learnt here too: plain
// decimals, nearly every number of a configuration, tell it from the one
// walk over their digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/datetime.h"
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

inline bool is_digit(char c) {
  return static_cast<unsigned char>(c - '0') < 10;
}

// The shapes nearly every configuration scalar has, read inline from their
// first byte: true and false, inf and nan with an optional sign, a decimal
// integer of at most 18 digits, a decimal float without underscores whose
// value is certainly finite and not zero. Each has nothing to refuse and
// its text stays a view; the result is the one the full reading gives.
// False for every other text, date-times included.
inline bool read_common(std::string_view text, UnquotedScalar& out) {
  const char* p = text.data();
  const char* const end = p + text.size();
  if (p == end) return false;
  if (!is_digit(*p)) {
    switch (*p) {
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
        ++p;
        if (p != end && is_digit(*p)) break;
        [[fallthrough]];
      default: {
        const std::string_view rest(p, static_cast<std::size_t>(end - p));
        if (rest != "inf" && rest != "nan") return false;
        out.kind = ValueKind::kFloat;
        out.text = text;
        return true;
      }
    }
  }
  // The mantissa's digits: a zero only alone.
  const char* const first = p;
  while (p != end && is_digit(*p)) ++p;
  const auto integer_digits = static_cast<std::size_t>(p - first);
  if (*first == '0' && integer_digits > 1) return false;
  if (p == end) {
    if (integer_digits > 18) return false;
    out.kind = ValueKind::kInteger;
    out.text = text;
    return true;
  }
  // The power of ten of the first significant digit, plus the exponent: at
  // most 307, the float is below 10^308 and converts. A zero, or a larger
  // power, is left to the full conversion.
  long magnitude = static_cast<long>(integer_digits) - 1;
  if (*p == '.') {
    const char* const fraction = ++p;
    while (p != end && *p == '0') ++p;
    const char* const significant = p;
    while (p != end && is_digit(*p)) ++p;
    if (p == fraction) return false;
    if (*first == '0') {
      if (p == significant) return false;
      magnitude = fraction - significant - 1;
    }
  } else if (*first == '0') {
    return false;
  }
  if (p != end) {
    if ((*p | 0x20) != 'e') return false;
    ++p;
    const bool negative = p != end && *p == '-';
    if (p != end && (*p == '-' || *p == '+')) ++p;
    const char* const digits = p;
    long exponent = 0;
    // Seven digits are enough to tell a longer exponent, and fit a long.
    while (p != end && is_digit(*p) && p - digits < 7) {
      exponent = exponent * 10 + (*p++ - '0');
    }
    const auto count = p - digits;
    if (p != end || count == 0 || count > 6) return false;
    magnitude += negative ? -exponent : exponent;
  }
  if (magnitude > 307) return false;
  out.kind = ValueKind::kFloat;
  out.text = text;
  return true;
}

}  // namespace scalar_detail

// `text` is the scalar as written (empty for a placeholder); `base` its
// offset in the whole text.
inline UnquotedScalar decode_unquoted_scalar(std::string_view text,
                                             std::size_t base,
                                             FaultCollector& faults,
                                             TextStore& store) {
  UnquotedScalar scalar;
  if (scalar_detail::read_common(text, scalar)) [[likely]] return scalar;
  return decode_unusual_scalar(text, base, faults, store);
}

}  // namespace quorin
