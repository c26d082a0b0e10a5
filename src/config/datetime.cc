// SPDX-License-Identifier: Apache-2.0
#include "config/datetime.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

#include "config/byte_classes.h"

namespace quorin {
namespace {

// The reader sees the text as a few kinds of token. Anything it has no
// token for swallows the rest of the text: whatever comes after it, the
// reading fails at that point.
enum class Tok : std::uint8_t {
  kDigits,
  kDash,
  kColon,
  kDot,
  kT,      // "T" or "t"
  kSpace,
  kZ,      // "Z" or "z"
  kPlus,
  kOther,
  kEnd,
};

struct Token {
  Tok kind;
  std::string_view text;  // the digits of a kDigits token
};

class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  Token peek() const {
    if (pos_ >= text_.size()) return {Tok::kEnd, {}};
    const char c = text_[pos_];
    if (is_digit(c)) {
      std::size_t end = pos_;
      while (end < text_.size() && is_digit(text_[end])) ++end;
      return {Tok::kDigits, text_.substr(pos_, end - pos_)};
    }
    switch (c) {
      case '-': return {Tok::kDash, text_.substr(pos_, 1)};
      case ':': return {Tok::kColon, text_.substr(pos_, 1)};
      case '.': return {Tok::kDot, text_.substr(pos_, 1)};
      case 'T': case 't': return {Tok::kT, text_.substr(pos_, 1)};
      case ' ': return {Tok::kSpace, text_.substr(pos_, 1)};
      case 'Z': case 'z': return {Tok::kZ, text_.substr(pos_, 1)};
      case '+': return {Tok::kPlus, text_.substr(pos_, 1)};
      default: return {Tok::kOther, text_.substr(pos_)};
    }
  }

  Token next() {
    const Token token = peek();
    pos_ += token.text.size();
    return token;
  }

  bool at_end() const { return pos_ >= text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Only called once the run's length is known to be small, so a run of any
// length never reaches an int.
int value_of(std::string_view digits) {
  int value = 0;
  for (const char c : digits) value = value * 10 + (c - '0');
  return value;
}

bool is_leap_year(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int days_in_month(int year, int month) {
  switch (month) {
    case 2: return is_leap_year(year) ? 29 : 28;
    case 4: case 6: case 9: case 11: return 30;
    default: return 31;
  }
}

FaultKind day_range_fault(int days) {
  switch (days) {
    case 28: return FaultKind::kDateDayRange28;
    case 29: return FaultKind::kDateDayRange29;
    case 30: return FaultKind::kDateDayRange30;
    default: return FaultKind::kDateDayRange31;
  }
}

// The first nine digits of the fraction; the rest are below a nanosecond.
std::uint32_t nanoseconds_of(std::string_view fraction) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 9; ++i) {
    const std::uint32_t digit =
        i < fraction.size() ? static_cast<std::uint32_t>(fraction[i] - '0') : 0;
    value = value * 10 + digit;
  }
  return value;
}

// The date after its first "-", the year already taken.
[[nodiscard]] expected<void, FaultKind> read_date(Lexer& lexer,
                                                  std::string_view year,
                                                  DateTime& out) {
  const Token month = lexer.next();
  if (month.kind != Tok::kDigits) return unexpected(FaultKind::kDateExpectedMonth);
  if (lexer.next().kind != Tok::kDash) {
    return unexpected(FaultKind::kDateExpectedDash);
  }
  const Token day = lexer.next();
  if (day.kind != Tok::kDigits) return unexpected(FaultKind::kDateExpectedDay);

  if (year.size() != 4) return unexpected(FaultKind::kDateYearDigits);
  if (month.text.size() != 2) return unexpected(FaultKind::kDateMonthDigits);
  if (day.text.size() != 2) return unexpected(FaultKind::kDateDayDigits);

  // The digit counts are checked above, so each value fits its field.
  out.year = static_cast<std::int16_t>(value_of(year));
  out.month = static_cast<std::uint8_t>(value_of(month.text));
  out.day = static_cast<std::uint8_t>(value_of(day.text));
  if (out.month < 1 || out.month > 12) {
    return unexpected(FaultKind::kDateMonthRange);
  }
  const int days = days_in_month(out.year, out.month);
  if (out.day < 1 || out.day > days) return unexpected(day_range_fault(days));
  return {};
}

[[nodiscard]] expected<void, FaultKind> read_time(Lexer& lexer, DateTime& out) {
  const Token hour = lexer.next();
  if (hour.kind != Tok::kDigits) return unexpected(FaultKind::kTimeExpectedHour);
  if (lexer.next().kind != Tok::kColon) {
    return unexpected(FaultKind::kTimeExpectedColon);
  }
  const Token minute = lexer.next();
  if (minute.kind != Tok::kDigits) {
    return unexpected(FaultKind::kTimeExpectedMinute);
  }
  Token second{Tok::kEnd, {}};
  Token fraction{Tok::kEnd, {}};
  if (lexer.peek().kind == Tok::kColon) {
    lexer.next();
    second = lexer.next();
    if (second.kind != Tok::kDigits) {
      return unexpected(FaultKind::kTimeExpectedSecond);
    }
    if (lexer.peek().kind == Tok::kDot) {
      lexer.next();
      fraction = lexer.next();
      if (fraction.kind != Tok::kDigits) {
        return unexpected(FaultKind::kTimeExpectedNanosecond);
      }
    }
  }
  const bool has_seconds = second.kind == Tok::kDigits;

  if (hour.text.size() != 2) return unexpected(FaultKind::kTimeHourDigits);
  if (minute.text.size() != 2) return unexpected(FaultKind::kTimeMinuteDigits);
  if (has_seconds && second.text.size() != 2) {
    return unexpected(FaultKind::kTimeSecondDigits);
  }

  out.hour = static_cast<std::uint8_t>(value_of(hour.text));
  out.minute = static_cast<std::uint8_t>(value_of(minute.text));
  out.second =
      static_cast<std::uint8_t>(has_seconds ? value_of(second.text) : 0);
  out.has_seconds = has_seconds;
  out.nanosecond = nanoseconds_of(fraction.text);
  if (out.hour > 23) return unexpected(FaultKind::kTimeHourRange);
  if (out.minute > 59) return unexpected(FaultKind::kTimeMinuteRange);
  // 60 leaves room for a leap second.
  if (out.second > 60) return unexpected(FaultKind::kTimeSecondRange);
  return {};
}

// The "+HH:MM" or "-HH:MM" after a date-time, its sign already taken.
[[nodiscard]] expected<void, FaultKind> read_offset(Lexer& lexer, bool negative,
                                                    DateTime& out) {
  const Token hours = lexer.next();
  if (hours.kind != Tok::kDigits) {
    return unexpected(FaultKind::kOffsetExpectedHour);
  }
  if (lexer.next().kind != Tok::kColon) {
    return unexpected(FaultKind::kOffsetExpectedColon);
  }
  const Token minutes = lexer.next();
  if (minutes.kind != Tok::kDigits) {
    return unexpected(FaultKind::kOffsetExpectedMinute);
  }
  if (hours.text.size() != 2) return unexpected(FaultKind::kOffsetHourDigits);
  if (minutes.text.size() != 2) {
    return unexpected(FaultKind::kOffsetMinuteDigits);
  }
  const int h = value_of(hours.text);
  const int m = value_of(minutes.text);
  if (h > 23) return unexpected(FaultKind::kOffsetHourRange);
  if (m > 59) return unexpected(FaultKind::kOffsetMinuteRange);
  const int total = h * 60 + m;
  out.offset_minutes = static_cast<std::int16_t>(negative ? -total : total);
  return {};
}

// The usual shapes, read at fixed offsets: a date YYYY-MM-DD, a time
// HH:MM with optional :SS and fraction, a date-time with "T", "t" or a space
// between them and an optional "Z", "z" or +HH:MM offset. Nearly every
// date-time of a configuration is one of them. They accept only what the
// token reader below accepts, with the same fields, and refuse nothing: for
// any other text, out-of-range fields included, they give up and the token
// reader finds the fault.

// The value of the two digits at `at`, or -1; the text holds both bytes.
int two_digits(std::string_view text, std::size_t at) {
  const auto tens = static_cast<unsigned>(text[at]) - unsigned{'0'};
  const auto ones = static_cast<unsigned>(text[at + 1]) - unsigned{'0'};
  if (tens > 9 || ones > 9) return -1;
  return static_cast<int>(tens * 10 + ones);
}

// A time of day from `at`. Returns where it ends, or 0 when it is not of a
// usual shape or a field is out of range. Whatever comes after it must be
// checked by the caller, so that no digit run is longer than it looks.
std::size_t usual_time(std::string_view text, std::size_t at, DateTime& out) {
  const std::size_t size = text.size();
  if (size < at + 5 || text[at + 2] != ':') return 0;
  const int hour = two_digits(text, at);
  const int minute = two_digits(text, at + 3);
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return 0;
  std::size_t end = at + 5;
  int second = 0;
  std::uint32_t nanosecond = 0;
  const bool has_seconds = end < size && text[end] == ':';
  if (has_seconds) {
    if (size < end + 3) return 0;
    second = two_digits(text, end + 1);
    // 60 leaves room for a leap second.
    if (second < 0 || second > 60) return 0;
    end += 3;
    if (end < size && text[end] == '.') {
      const std::size_t fraction = ++end;
      // The first nine digits count; the rest are below a nanosecond.
      const std::size_t counted = std::min(size, fraction + 9);
      while (end < counted && is_digit(text[end])) {
        nanosecond = nanosecond * 10 + static_cast<std::uint32_t>(text[end] - '0');
        ++end;
      }
      if (end == fraction) return 0;
      static constexpr std::uint32_t kScale[10] = {
          1000000000, 100000000, 10000000, 1000000, 100000,
          10000,      1000,      100,      10,      1};
      nanosecond *= kScale[end - fraction];
      while (end < size && is_digit(text[end])) ++end;
    }
  }
  out.hour = static_cast<std::uint8_t>(hour);
  out.minute = static_cast<std::uint8_t>(minute);
  out.second = static_cast<std::uint8_t>(second);
  out.has_seconds = has_seconds;
  out.nanosecond = nanosecond;
  return end;
}

// A date in the first ten bytes, its fields in range.
bool usual_date(std::string_view text, DateTime& out) {
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return false;
  const int century = two_digits(text, 0);
  const int year_in_century = two_digits(text, 2);
  const int month = two_digits(text, 5);
  const int day = two_digits(text, 8);
  if (century < 0 || year_in_century < 0 || month < 1 || month > 12 ||
      day < 1) {
    return false;
  }
  const int year = century * 100 + year_in_century;
  if (day > days_in_month(year, month)) return false;
  out.year = static_cast<std::int16_t>(year);
  out.month = static_cast<std::uint8_t>(month);
  out.day = static_cast<std::uint8_t>(day);
  return true;
}

std::optional<DateTime> read_usual_form(std::string_view text) {
  DateTime out;
  if (text.size() >= 5 && text[2] == ':') {
    if (usual_time(text, 0, out) != text.size()) return std::nullopt;
    out.form = DateTime::Form::kLocalTime;
    return out;
  }
  if (!usual_date(text, out)) return std::nullopt;
  if (text.size() == 10) {
    out.form = DateTime::Form::kLocalDate;
    return out;
  }
  const char separator = text[10];
  if (separator != 'T' && separator != 't' && separator != ' ') {
    return std::nullopt;
  }
  const std::size_t end = usual_time(text, 11, out);
  if (end == 0) return std::nullopt;
  if (end == text.size()) {
    out.form = DateTime::Form::kLocalDateTime;
    return out;
  }
  const char zone = text[end];
  if (zone == 'Z' || zone == 'z') {
    if (end + 1 != text.size()) return std::nullopt;
  } else if (zone == '+' || zone == '-') {
    if (end + 6 != text.size() || text[end + 3] != ':') return std::nullopt;
    const int hours = two_digits(text, end + 1);
    const int minutes = two_digits(text, end + 4);
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) {
      return std::nullopt;
    }
    const int total = hours * 60 + minutes;
    out.offset_minutes = static_cast<std::int16_t>(zone == '-' ? -total : total);
  } else {
    return std::nullopt;
  }
  out.form = DateTime::Form::kOffsetDateTime;
  return out;
}

}  // namespace

expected<DateTime, FaultKind> read_datetime(std::string_view text) {
  if (const std::optional<DateTime> usual = read_usual_form(text)) {
    return *usual;
  }
  DateTime out;
  Lexer lexer(text);
  const Token first = lexer.next();
  if (first.kind != Tok::kDigits) {
    return unexpected(FaultKind::kDateTimeExpectedYearOrHour);
  }

  const Token second = lexer.next();
  if (second.kind == Tok::kColon) {
    // A time of day alone: its first digits were the hour.
    Lexer time_lexer(text);
    if (auto r = read_time(time_lexer, out); !r) {
      return unexpected(std::move(r).error());
    }
    if (!time_lexer.at_end()) return unexpected(FaultKind::kInvalidDateTime);
    out.form = DateTime::Form::kLocalTime;
    return out;
  }
  // The assembly pass only hands over texts whose first digits are followed
  // by "-" or ":"; anything else is no date-time at all.
  if (second.kind != Tok::kDash) return unexpected(FaultKind::kInvalidDateTime);

  if (auto r = read_date(lexer, first.text, out); !r) {
    return unexpected(std::move(r).error());
  }
  const Token separator = lexer.next();
  if (separator.kind == Tok::kEnd) {
    out.form = DateTime::Form::kLocalDate;
    return out;
  }
  if (separator.kind != Tok::kT && separator.kind != Tok::kSpace) {
    return unexpected(FaultKind::kDateTimeExpectedT);
  }
  if (auto r = read_time(lexer, out); !r) {
    return unexpected(std::move(r).error());
  }

  const Token zone = lexer.next();
  switch (zone.kind) {
    case Tok::kEnd:
      out.form = DateTime::Form::kLocalDateTime;
      return out;
    case Tok::kZ:
      out.offset_minutes = 0;
      break;
    case Tok::kPlus:
    case Tok::kDash:
      if (auto r = read_offset(lexer, zone.kind == Tok::kDash, out); !r) {
        return unexpected(std::move(r).error());
      }
      break;
    default:
      return unexpected(FaultKind::kOffsetExpectedStart);
  }
  if (!lexer.at_end()) return unexpected(FaultKind::kInvalidDateTime);
  out.form = DateTime::Form::kOffsetDateTime;
  return out;
}

}  // namespace quorin
