#include "config/datetime.h"

#include <cstddef>
#include <utility>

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

bool is_digit(char c) { return c >= '0' && c <= '9'; }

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

}  // namespace

expected<DateTime, FaultKind> read_datetime(std::string_view text) {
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
