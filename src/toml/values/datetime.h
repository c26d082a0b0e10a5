// SPDX-License-Identifier: Apache-2.0
// The date-time reader: the text of an unquoted scalar that the assembly
// pass classified as a date-time (its leading digits are followed by "-" or
// ":"), read as one of the four TOML forms or refused with the first fault
// met. Seconds may be left out (07:32). The reader keeps no state.
#pragma once

#include <string_view>

#include "base/expected.h"
#include "toml/faults/faults.h"
#include "toml/tree/datetime_value.h"

namespace quorin {

// The refusal is one of the date-time fault kinds (kDateTimeExpectedYearOrHour
// up to kInvalidDateTime); the caller positions it on the whole scalar.
[[nodiscard]] expected<DateTime, FaultKind> read_datetime(std::string_view text);

}  // namespace quorin
