// SPDX-License-Identifier: Apache-2.0
#include "toml/values/datetime.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "toml/tree/value.h"

namespace quorin {
namespace {

using Form = DateTime::Form;

// Builds an expected local date. The time fields, the offset and has_seconds keep their defaults,
// and since DateTime compares every member, the reader must leave them at those defaults too. The
// int parameters spare the tables their casts, but nothing checks the range: a month of 256 would
// silently become 0.
DateTime date(int year, int month, int day) {
  DateTime d;
  d.form = Form::kLocalDate;
  d.year = static_cast<std::int16_t>(year);
  d.month = static_cast<std::uint8_t>(month);
  d.day = static_cast<std::uint8_t>(day);
  return d;
}

// The overload without seconds leaves has_seconds false. That flag alone tells 07:32 from
// 07:32:00, since second is 0 in both, so a table entry must pick the overload that matches its
// text.
DateTime time_of_day(int hour, int minute) {
  DateTime t;
  t.form = Form::kLocalTime;
  t.hour = static_cast<std::uint8_t>(hour);
  t.minute = static_cast<std::uint8_t>(minute);
  return t;
}

// The nanosecond argument is the scaled count, not the digits as written: a fraction of .5 is
// 500000000 and .999999 is 999999000.
DateTime time_of_day(int hour, int minute, int second,
                     std::uint32_t nanosecond = 0) {
  DateTime t = time_of_day(hour, minute);
  t.second = static_cast<std::uint8_t>(second);
  t.has_seconds = true;
  t.nanosecond = nanosecond;
  return t;
}

// Works on its own copy of the date and takes from the time every field a time of day has,
// has_seconds included, so that 07:32 stays distinct from 07:32:00 here as well. offset_minutes is
// not touched and stays 0 for a date made by date().
DateTime local(DateTime d, const DateTime& t) {
  d.form = Form::kLocalDateTime;
  d.hour = t.hour;
  d.minute = t.minute;
  d.second = t.second;
  d.has_seconds = t.has_seconds;
  d.nanosecond = t.nanosecond;
  return d;
}

// The offset is one signed total in minutes: -07:00 is -420 and +05:30 is 5 * 60 + 30 = 330.
DateTime offset(const DateTime& d, const DateTime& t, int minutes) {
  DateTime o = local(d, t);
  // The form has to be set after local(), which marks its result as a local date-time. For "Z",
  // whose offset is 0, the form is the only field that differs between the two.
  o.form = Form::kOffsetDateTime;
  o.offset_minutes = static_cast<std::int16_t>(minutes);
  return o;
}

// Spells out every field that the comparison looks at, so a failure message shows which one
// differs. The missing seconds are marked because second prints as 0 either way. std::to_string
// prints the narrow fields as numbers, where streaming a std::uint8_t would print a character.
std::string describe(const DateTime& d) {
  return "form " + std::to_string(static_cast<int>(d.form)) + " " +
         std::to_string(d.year) + "-" + std::to_string(d.month) + "-" +
         std::to_string(d.day) + " " + std::to_string(d.hour) + ":" +
         std::to_string(d.minute) + ":" + std::to_string(d.second) +
         (d.has_seconds ? "" : "(no seconds)") + "." +
         std::to_string(d.nanosecond) + " offset " +
         std::to_string(d.offset_minutes);
}

// An input the reader must take and the fields it must give. The input is an owning string because
// some are joined at run time from kManyOnes, and read_datetime only gets a view of it.
struct Accepted {
  std::string name;
  std::string input;
  DateTime want;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Accepted. It prints the short name in place of the contents, which for some cases run to
// thousands of digits.
void PrintTo(const Accepted& c, std::ostream* os) { *os << c.name; }

class AcceptedTest : public testing::TestWithParam<Accepted> {};

TEST_P(AcceptedTest, DecodesFields) {
  const Accepted& c = GetParam();
  const auto got = read_datetime(c.input);
  // An assertion that ends the test, since the lines after it dereference the result.
  ASSERT_TRUE(got.has_value()) << c.input << " refused with \""
                               << fault_description(got.error()) << "\"";
  // Compares the whole struct, so a field that does not belong to the form, such as an offset on a
  // local time, fails the case when it is not at its default.
  EXPECT_EQ(*got, c.want) << "got  " << describe(*got) << "\nwant "
                          << describe(c.want);
}

// Far more digits than any integer type holds. As a year, month, hour, second or offset hour the
// run must be refused for its length, not for a wrapped value; as a fraction it is valid and gives
// its first nine digits, 111111111. It is defined ahead of both tables that use it.
const std::string kManyOnes(10000, '1');

// Covers the four forms and the edges of each field. The largest offset is -(23 * 60 + 59) =
// -1439. Leading zeros of a fraction keep their weight, so .000000001 is 1, and digits past the
// ninth are dropped, so .1234567891 is 123456789. Second 60 is taken as a leap second, and 2000 is
// a leap year because 400 divides it.
INSTANTIATE_TEST_SUITE_P(
    DateTime, AcceptedTest,
    testing::Values(
        Accepted{"LocalDate", "1979-05-27", date(1979, 5, 27)},
        Accepted{"LocalDateTime", "1979-05-27T07:32:00",
                 local(date(1979, 5, 27), time_of_day(7, 32, 0))},
        Accepted{"SpaceSeparatorAndFraction", "1979-05-27 07:32:00.999999",
                 local(date(1979, 5, 27), time_of_day(7, 32, 0, 999999000))},
        Accepted{"LowerCaseTAndZ", "1979-05-27t07:32:00z",
                 offset(date(1979, 5, 27), time_of_day(7, 32, 0), 0)},
        Accepted{"NegativeOffset", "1979-05-27T07:32:00-07:00",
                 offset(date(1979, 5, 27), time_of_day(7, 32, 0), -420)},
        Accepted{"PositiveOffsetWithFraction", "1979-05-27T00:32:00.5+05:30",
                 offset(date(1979, 5, 27), time_of_day(0, 32, 0, 500000000),
                        330)},
        Accepted{"LargestOffset", "1979-05-27T07:32:00-23:59",
                 offset(date(1979, 5, 27), time_of_day(7, 32, 0), -1439)},
        Accepted{"OffsetWithoutSeconds", "1979-05-27T07:32Z",
                 offset(date(1979, 5, 27), time_of_day(7, 32), 0)},
        Accepted{"LocalDateTimeWithoutSeconds", "1979-05-27 07:32",
                 local(date(1979, 5, 27), time_of_day(7, 32))},
        Accepted{"LocalTime", "07:32:00", time_of_day(7, 32, 0)},
        Accepted{"LocalTimeWithoutSeconds", "07:32", time_of_day(7, 32)},
        Accepted{"LeapSecond", "23:59:60", time_of_day(23, 59, 60)},
        Accepted{"FractionBeyondNineDigits", "07:32:00.1234567891",
                 time_of_day(7, 32, 0, 123456789)},
        Accepted{"LongFraction", "07:32:00." + kManyOnes,
                 time_of_day(7, 32, 0, 111111111)},
        Accepted{"FractionLeadingZeros", "07:32:00.000000001",
                 time_of_day(7, 32, 0, 1)},
        Accepted{"LeapDayDivisibleBy400", "2000-02-29", date(2000, 2, 29)},
        Accepted{"LeapDayDivisibleBy4", "2024-02-29", date(2024, 2, 29)},
        Accepted{"YearZero", "0000-01-01", date(0, 1, 1)},
        Accepted{"LastDay", "9999-12-31", date(9999, 12, 31)},
        Accepted{"ThirtyDayMonth", "1979-11-30", date(1979, 11, 30)}),
    [](const testing::TestParamInfo<Accepted>& param) {
      // GoogleTest makes this part of the test's name, so names must be unique within the table
      // and hold only letters, digits and underscores.
      return param.param.name;
    });

// An input the reader must refuse. There is room for one fault because read_datetime returns one,
// so an input with several faults also fixes their order.
struct Refused {
  std::string name;
  std::string input;
  FaultKind want;
};

void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

class RefusedTest : public testing::TestWithParam<Refused> {};

TEST_P(RefusedTest, GivesFirstFault) {
  const Refused& c = GetParam();
  const auto got = read_datetime(c.input);
  // The message may dereference the result because it is only evaluated when the assertion fails,
  // which is when there is a value. Past this line error() may be called.
  ASSERT_FALSE(got.has_value()) << c.input << " accepted as "
                                << describe(*got);
  // Comparing the descriptions makes a failure print both sentences instead of two enum numbers.
  EXPECT_EQ(fault_description(got.error()), fault_description(c.want))
      << c.input;
}

using F = FaultKind;

// Many cases fix which fault wins. All lengths of a date are judged before its ranges: 1979-13-7
// is refused for its one-digit day, 1979-13-32 for its month. Ranges go from left to right, so
// 24:60:61 names the hour. A date is judged before what follows it, and a time before its offset.
// The day fault depends on the length of the month, and day zero gets the same one: 1979-02-00
// gives kDateDayRange28. Text left over after a complete form is kInvalidDateTime, as is an offset
// after a bare time.
INSTANTIATE_TEST_SUITE_P(
    DateTime, RefusedTest,
    testing::Values(
        Refused{"SignedDate", "+1979-05-27", F::kDateTimeExpectedYearOrHour},
        Refused{"SignedTime", "-07:32:00", F::kDateTimeExpectedYearOrHour},
        Refused{"Empty", "", F::kDateTimeExpectedYearOrHour},
        Refused{"NoMonth", "1979-", F::kDateExpectedMonth},
        Refused{"LetterMonth", "1979-May-27", F::kDateExpectedMonth},
        Refused{"NoSecondDash", "1979-05", F::kDateExpectedDash},
        Refused{"ColonAfterMonth", "1979-05:27", F::kDateExpectedDash},
        Refused{"NoDay", "1979-05-", F::kDateExpectedDay},
        Refused{"TwoDigitYear", "79-05-27", F::kDateYearDigits},
        Refused{"FiveDigitYear", "19790-05-27", F::kDateYearDigits},
        Refused{"HugeYear", kManyOnes + "-05-27", F::kDateYearDigits},
        Refused{"YearLengthBeforeMonthLength", "79-5-7", F::kDateYearDigits},
        Refused{"OneDigitMonth", "1979-5-27", F::kDateMonthDigits},
        Refused{"HugeMonth", "1979-" + kManyOnes + "-27", F::kDateMonthDigits},
        Refused{"OneDigitDay", "1979-05-7", F::kDateDayDigits},
        Refused{"DayLengthBeforeMonthRange", "1979-13-7", F::kDateDayDigits},
        Refused{"MonthThirteen", "1979-13-01", F::kDateMonthRange},
        Refused{"MonthZero", "1979-00-10", F::kDateMonthRange},
        Refused{"MonthRangeBeforeDayRange", "1979-13-32", F::kDateMonthRange},
        Refused{"FebruaryCommonYear", "1979-02-29", F::kDateDayRange28},
        Refused{"FebruaryCentury", "1900-02-29", F::kDateDayRange28},
        Refused{"FebruaryDayZero", "1979-02-00", F::kDateDayRange28},
        Refused{"FebruaryLeapYear", "2024-02-30", F::kDateDayRange29},
        Refused{"FebruaryYear2000", "2000-02-30", F::kDateDayRange29},
        Refused{"AprilThirtyFirst", "1979-04-31", F::kDateDayRange30},
        Refused{"SeptemberDayZero", "1979-09-00", F::kDateDayRange30},
        Refused{"MayThirtySecond", "1979-05-32", F::kDateDayRange31},
        Refused{"JanuaryDayZero", "1979-01-00", F::kDateDayRange31},
        Refused{"LetterAfterDate", "1979-05-27X", F::kDateTimeExpectedT},
        Refused{"ZoneAfterDate", "1979-05-27Z", F::kDateTimeExpectedT},
        Refused{"DateRangeBeforeSeparator", "1979-02-30X", F::kDateDayRange28},
        Refused{"NothingAfterT", "1979-05-27T", F::kTimeExpectedHour},
        Refused{"NothingAfterSpace", "1979-05-27 ", F::kTimeExpectedHour},
        Refused{"NoColonAfterHour", "1979-05-27T07", F::kTimeExpectedColon},
        Refused{"DotAfterHour", "1979-05-27T07.32", F::kTimeExpectedColon},
        Refused{"NoMinute", "1979-05-27T07:", F::kTimeExpectedMinute},
        Refused{"NoMinuteTimeOnly", "07:", F::kTimeExpectedMinute},
        Refused{"NoSecond", "07:32:", F::kTimeExpectedSecond},
        Refused{"NoNanosecond", "07:32:00.", F::kTimeExpectedNanosecond},
        Refused{"ZoneForNanosecond", "1979-05-27T07:32:00.Z",
                F::kTimeExpectedNanosecond},
        Refused{"OneDigitHour", "7:32:00", F::kTimeHourDigits},
        Refused{"OneDigitHourInDateTime", "1979-05-27T7:32",
                F::kTimeHourDigits},
        Refused{"HugeHour", kManyOnes + ":32", F::kTimeHourDigits},
        Refused{"OneDigitMinute", "07:2:00", F::kTimeMinuteDigits},
        Refused{"OneDigitSecond", "07:32:0", F::kTimeSecondDigits},
        Refused{"HugeSecond", "07:32:" + kManyOnes, F::kTimeSecondDigits},
        Refused{"TimeLengthBeforeRange", "7:60", F::kTimeHourDigits},
        Refused{"HourTwentyFour", "1979-05-27T24:00:00", F::kTimeHourRange},
        Refused{"HourRangeFirst", "24:60:61", F::kTimeHourRange},
        Refused{"MinuteSixty", "07:60", F::kTimeMinuteRange},
        Refused{"SecondSixtyOne", "07:32:61", F::kTimeSecondRange},
        Refused{"TimeRangeBeforeOffset", "1979-05-27T25:00:00+99:99",
                F::kTimeHourRange},
        Refused{"NoOffsetHour", "1979-05-27T07:32:00+", F::kOffsetExpectedHour},
        Refused{"ZoneForOffsetHour", "1979-05-27T07:32:00-Z",
                F::kOffsetExpectedHour},
        Refused{"OffsetWithoutColon", "1979-05-27T07:32:00+0100",
                F::kOffsetExpectedColon},
        Refused{"NoOffsetMinute", "1979-05-27T07:32:00+01:",
                F::kOffsetExpectedMinute},
        Refused{"OneDigitOffsetHour", "1979-05-27T07:32:00+1:00",
                F::kOffsetHourDigits},
        Refused{"HugeOffsetHour", "1979-05-27T07:32:00+" + kManyOnes + ":00",
                F::kOffsetHourDigits},
        Refused{"OneDigitOffsetMinute", "1979-05-27T07:32:00+01:0",
                F::kOffsetMinuteDigits},
        Refused{"OffsetHourTwentyFour", "1979-05-27T07:32:00+24:00",
                F::kOffsetHourRange},
        Refused{"OffsetMinuteSixty", "1979-05-27T07:32:00-01:60",
                F::kOffsetMinuteRange},
        Refused{"SpaceBeforeOffset", "1979-05-27T07:32:00 +01:00",
                F::kOffsetExpectedStart},
        Refused{"LetterForOffset", "1979-05-27T07:32:00X",
                F::kOffsetExpectedStart},
        Refused{"TimeOfDayWithZone", "07:32:00Z", F::kInvalidDateTime},
        Refused{"TimeOfDayWithOffset", "07:32:00+01:00", F::kInvalidDateTime},
        Refused{"TextAfterZone", "1979-05-27T07:32:00Zjunk",
                F::kInvalidDateTime},
        Refused{"TextAfterOffset", "1979-05-27T07:32:00+01:00:00",
                F::kInvalidDateTime},
        // Each field looks complete at its usual offset, but its run of
        // digits goes on.
        Refused{"ThreeDigitDay", "1979-05-271", F::kDateDayDigits},
        Refused{"ThreeDigitDayBeforeTime", "1979-05-271T07:32",
                F::kDateDayDigits},
        Refused{"ThreeDigitMinute", "07:321", F::kTimeMinuteDigits},
        Refused{"ThreeDigitMinuteBeforeZone", "1979-05-27T07:321Z",
                F::kTimeMinuteDigits},
        Refused{"ThreeDigitSecond", "1979-05-27T07:32:001",
                F::kTimeSecondDigits},
        Refused{"ThreeDigitOffsetHour", "1979-05-27T07:32:00+011:00",
                F::kOffsetHourDigits},
        Refused{"ThreeDigitOffsetMinute", "1979-05-27T07:32:00+01:001",
                F::kOffsetMinuteDigits},
        Refused{"DotAfterMinute", "07:32.5", F::kInvalidDateTime}),
    [](const testing::TestParamInfo<Refused>& param) {
      return param.param.name;
    });

// datetime_of returns a default DateTime when the text is refused. No expected value below equals
// that default, so a refusal cannot pass unnoticed.
TEST(Value, DateTimesKeepEveryField) {
  // A value keeps a date-time as its text and reads it again from there:
  // each field at the ends of its range comes back.
  struct Case {
    std::string_view text;
    DateTime want;
  };
  // The values follow the declaration order of DateTime, not the order of the text: form, month,
  // day, hour, minute, second, has_seconds, year, offset_minutes, nanosecond. Hence 9999 stands
  // after the flag in the first entry. Reordering the members means reordering these lists.
  const Case cases[] = {
      {"9999-12-31T23:59:60.999999999-23:59",
       {Form::kOffsetDateTime, 12, 31, 23, 59, 60, true, 9999, -1439,
        999999999}},
      {"0000-01-01T00:00+23:59",
       {Form::kOffsetDateTime, 1, 1, 0, 0, 0, false, 0, 1439, 0}},
      {"2024-02-29T12:30:59.000000001",
       {Form::kLocalDateTime, 2, 29, 12, 30, 59, true, 2024, 0, 1}},
      {"0001-12-31", {Form::kLocalDate, 12, 31, 0, 0, 0, false, 1, 0, 0}},
      {"23:59", {Form::kLocalTime, 0, 0, 23, 59, 0, false, 0, 0, 0}},
      {"00:00:00.5", {Form::kLocalTime, 0, 0, 0, 0, 0, true, 0, 0, 500000000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Value value;
    value.kind = ValueKind::kDateTime;
    // The span starts at 3 rather than 0, so that a span reset or overwritten by set_text would
    // show in the last check.
    value.span = Span{3, 3 + c.text.size()};
    value.set_text(c.text);
    EXPECT_EQ(datetime_of(value), c.want);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(Span(value.span), (Span{3, 3 + c.text.size()}));
  }
}

}  // namespace
}  // namespace quorin
