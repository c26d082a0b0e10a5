// SPDX-License-Identifier: Apache-2.0
#include "toml/tree/datetime_value.h"

#include <cstdint>

namespace quorin {
namespace {

// The narrow fields take the bits their ranges need, which the reader
// checks (month 1-12, day 1-31, hour 0-23, minute 0-59, second 0-60).
constexpr unsigned kFormShift = 0;     // 2 bits
constexpr unsigned kMonthShift = 2;    // 4 bits
constexpr unsigned kDayShift = 6;      // 5 bits
constexpr unsigned kHourShift = 11;    // 5 bits
constexpr unsigned kMinuteShift = 16;  // 6 bits
constexpr unsigned kSecondShift = 22;  // 6 bits
// One bit wide, so bits 29 to 31 stay zero.
constexpr unsigned kHasSecondsShift = 28;

// Moves the field down to bit 0 and masks off its neighbours above: a width of 5 gives the mask
// 0x1F.
std::uint8_t narrow_field(std::uint32_t packed, unsigned shift, unsigned bits) {
  return static_cast<std::uint8_t>((packed >> shift) & ((1u << bits) - 1));
}

}  // namespace

// The narrow fields go in unmasked, so each must be in range already: a month of 16 would set the
// lowest bit of the day.
PackedDateTime pack_datetime(const DateTime& datetime) {
  PackedDateTime packed;
  packed.narrow = std::uint32_t{static_cast<std::uint8_t>(datetime.form)}
                      << kFormShift |
                  std::uint32_t{datetime.month} << kMonthShift |
                  std::uint32_t{datetime.day} << kDayShift |
                  std::uint32_t{datetime.hour} << kHourShift |
                  std::uint32_t{datetime.minute} << kMinuteShift |
                  std::uint32_t{datetime.second} << kSecondShift |
                  std::uint32_t{datetime.has_seconds} << kHasSecondsShift;
  // The casts to 16 bits keep a negative offset out of the nanosecond's half: -60 goes in as
  // 0xFFC4, without sign bits above it.
  packed.wide =
      std::uint64_t{static_cast<std::uint16_t>(datetime.year)} |
      std::uint64_t{static_cast<std::uint16_t>(datetime.offset_minutes)} << 16 |
      std::uint64_t{datetime.nanosecond} << 32;
  return packed;
}

// Undoes pack_datetime; each width passed here must equal the distance from its shift to the next
// field's.
DateTime unpack_datetime(std::uint32_t narrow, std::uint64_t wide) {
  DateTime out;
  out.form = static_cast<DateTime::Form>(narrow_field(narrow, kFormShift, 2));
  out.month = narrow_field(narrow, kMonthShift, 4);
  out.day = narrow_field(narrow, kDayShift, 5);
  out.hour = narrow_field(narrow, kHourShift, 5);
  out.minute = narrow_field(narrow, kMinuteShift, 6);
  out.second = narrow_field(narrow, kSecondShift, 6);
  out.has_seconds = narrow_field(narrow, kHasSecondsShift, 1) != 0;
  out.year = static_cast<std::int16_t>(wide & 0xFFFF);
  // The signed cast brings the sign back: 0xFFC4 is -60 again.
  out.offset_minutes = static_cast<std::int16_t>((wide >> 16) & 0xFFFF);
  out.nanosecond = static_cast<std::uint32_t>(wide >> 32);
  return out;
}

}  // namespace quorin
