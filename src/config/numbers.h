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

// `text` is the scalar as written (empty for a placeholder); `base` its
// offset in the whole text.
UnquotedScalar decode_unquoted_scalar(std::string_view text, std::size_t base,
                                      FaultCollector& faults,
                                      TextStore& store);

}  // namespace quorin
