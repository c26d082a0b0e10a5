// SPDX-License-Identifier: Apache-2.0
// The date-time a tree value holds: the four TOML forms as one record of
// fields, and its packing into the twelve bytes a Value has for it. The
// date-time reader in toml/values fills it from text; the tree only keeps it.
#pragma once

#include <cstdint>

namespace quorin {

struct DateTime {
  enum class Form : std::uint8_t {
    kOffsetDateTime,
    kLocalDateTime,
    kLocalDate,
    kLocalTime,
  };
  // The fields are as narrow as their digits allow; a tree value holds
  // them packed into twelve bytes (PackedDateTime below).
  Form form = Form::kLocalDate;
  std::uint8_t month = 0;  // date fields, for the forms that have a date
  std::uint8_t day = 0;
  std::uint8_t hour = 0;  // time fields, for the forms that have a time
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  bool has_seconds = false;
  std::int16_t year = 0;             // four digits
  std::int16_t offset_minutes = 0;   // offset date-time only; "Z" is 0
  std::uint32_t nanosecond = 0;      // the first nine fraction digits

  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// A DateTime in the twelve bytes a tree value has for it: the narrow
// fields in 32 bits, year, offset and nanosecond whole in 64.
struct PackedDateTime {
  std::uint32_t narrow;
  std::uint64_t wide;
};
PackedDateTime pack_datetime(const DateTime& datetime);
DateTime unpack_datetime(std::uint32_t narrow, std::uint64_t wide);

}  // namespace quorin
