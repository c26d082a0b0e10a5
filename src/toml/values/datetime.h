// SPDX-License-Identifier: Apache-2.0
// The date-time reader: the text of an unquoted scalar that the scalar
// decoder (values/scalars.cc) classified as a date-time (its leading digits
// are followed by "-" or ":"), read as one of the four TOML forms or refused
// with the first fault met. Seconds may be left out (07:32). The reader
// keeps no state.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/expected.h"
#include "toml/faults/faults.h"
#include "toml/tree/value.h"

namespace quorin {

struct DateTime {
  enum class Form : std::uint8_t {
    kOffsetDateTime,
    kLocalDateTime,
    kLocalDate,
    kLocalTime,
  };
  // The fields are as narrow as their digits allow: 16 bytes in all.
  Form form = Form::kLocalDate;
  std::uint8_t month = 0;  // date fields, for the forms that have a date
  std::uint8_t day = 0;
  std::uint8_t hour = 0;  // time fields, for the forms that have a time
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  bool has_seconds = false;
  std::int16_t year = 0;            // four digits
  std::int16_t offset_minutes = 0;  // offset date-time only; "Z" is 0
  std::uint32_t nanosecond = 0;     // the first nine fraction digits

  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// The refusal is one of the date-time fault kinds (kDateTimeExpectedYearOrHour
// up to kInvalidDateTime); the caller positions it on the whole scalar.
[[nodiscard]] expected<DateTime, FaultKind> read_datetime(std::string_view text);

// A date-time value of the tree keeps only its text as written, which the
// scalar decoder checked; its fields are read again from there when asked.
inline DateTime datetime_of(const Value& value) {
  const auto read = read_datetime(value.text());
  return read ? *read : DateTime{};
}

}  // namespace quorin
