/*
 * Checks the calendar conversions in both directions. A moment is held as a double count of days
 * since 1899-12-30: the whole part is the day and the fraction is the time of day. Known day
 * numbers pin the mapping, and a walk over every day from year 1 to 9999 checks that no day is
 * skipped or repeated. Further cases fix how fractions round to milliseconds and how values
 * outside years 1 to 9999, or NaN, are clamped. DaysInMonth and IsLeapYear are checked against the
 * century rules.
 */
#include "ntp/calendar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "test_util.h"

namespace tikla {
namespace {

struct CalendarCase {
  DateTime time;
  double calendar;
};

// Day numbers checked against an independent calendar.
const CalendarCase kCalendarCases[] = {
    {{1899, 12, 30, 0, 0, 0, 0}, 0.0},
    {{1900, 1, 1, 0, 0, 0, 0}, 2.0},
    {{1900, 3, 1, 0, 0, 0, 0}, 61.0},  // 1900 has no 29 February
    {{2000, 1, 1, 0, 0, 0, 0}, 36526.0},
    {{2000, 1, 1, 12, 0, 0, 0}, 36526.5},
    {{2000, 1, 1, 6, 0, 0, 0}, 36526.25},
    {{2024, 2, 29, 0, 0, 0, 0}, 45351.0},
    {{2027, 3, 14, 0, 0, 0, 0}, 46460.0},
    {{1899, 12, 29, 18, 0, 0, 0}, -0.25},  // linear before day 0
    {{1600, 3, 1, 0, 0, 0, 0}, -109511.0},
    {{1, 1, 1, 0, 0, 0, 0}, -693593.0},
    {{9999, 12, 31, 0, 0, 0, 0}, 2958465.0},
};

TEST(Calendar, FromDateTimeGivesDaysSince18991230) {
  for (const auto& c : kCalendarCases) {
    SCOPED_TRACE(::testing::PrintToString(c.time));
    // Each case also runs backwards, so both directions must agree exactly; 2000-01-01 06:00, for
    // example, is 36526 days plus 6/24, which is 36526.25.
    EXPECT_DOUBLE_EQ(CalendarFromDateTime(c.time), c.calendar);
    EXPECT_EQ(DateTimeFromCalendar(c.calendar), c.time);
  }
}

TEST(Calendar, MillisecondsRoundTrip) {
  const DateTime kTimes[] = {
      {2000, 2, 29, 23, 59, 59, 999},  {2000, 3, 1, 0, 0, 0, 1},
      {1999, 12, 31, 23, 59, 59, 999}, {2036, 2, 7, 6, 28, 16, 0},
      {2104, 2, 26, 9, 42, 23, 999},   {1968, 1, 20, 3, 14, 8, 1},
      {1899, 12, 29, 23, 59, 59, 999}, {1, 1, 1, 0, 0, 0, 1},
      {9999, 12, 31, 23, 59, 59, 999}, {2023, 6, 15, 13, 7, 42, 123},
      {1900, 2, 28, 12, 30, 30, 500},
  };
  for (const auto& t : kTimes) {
    SCOPED_TRACE(::testing::PrintToString(t));
    EXPECT_EQ(DateTimeFromCalendar(CalendarFromDateTime(t)), t);
  }
}

// Every day of years 1 to 9999 follows the one before, and its noon round-trips.
TEST(Calendar, EveryDayFollowsThePreviousOne) {
  DateTime expected{1, 1, 1, 12, 0, 0, 0};
  const int32_t first = DayNumber(1, 1, 1);
  const int32_t last = DayNumber(9999, 12, 31);
  for (int32_t day = first; day <= last; ++day) {
    // Noon keeps the value half a day away from either day boundary, so rounding cannot drift onto
    // the neighbouring day.
    const double noon = day + 0.5;
    const DateTime got = DateTimeFromCalendar(noon);
    // FAIL is fatal and returns, so the test stops at the first bad day instead of logging
    // millions of failures.
    if (got != expected || CalendarFromDateTime(got) != noon) {
      FAIL() << "day " << day << ": got " << ::testing::PrintToString(got) << ", expected "
             << ::testing::PrintToString(expected);
    }
    // The expected date is advanced by hand through month and year ends, so the check does not
    // lean on the conversion under test.
    if (++expected.day > DaysInMonth(expected.year, expected.month)) {
      expected.day = 1;
      if (++expected.month > 12) {
        expected.month = 1;
        ++expected.year;
      }
    }
  }
  // After 9999-12-31 the hand-kept date has rolled to year 10000, which shows the loop reached the
  // last day.
  EXPECT_EQ(expected.year, 10000);
}

TEST(Calendar, RoundsToTheNearestMillisecondAndCarries) {
  const double day = 36525.0;  // 1999-12-31
  const struct {
    double msOfDay;
    DateTime expected;
  } kCases[] = {
      {86399999.6, {2000, 1, 1, 0, 0, 0, 0}},  // 23:59:59.9996 carries into the next year
      {86399999.4, {1999, 12, 31, 23, 59, 59, 999}},
      {45299999.6, {1999, 12, 31, 12, 35, 0, 0}},  // 12:34:59.9996
      {45299999.5, {1999, 12, 31, 12, 35, 0, 0}},
      {0.4, {1999, 12, 31, 0, 0, 0, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.msOfDay);
    // Day and time are summed in milliseconds before dividing; 36525 days plus 86399999.6 ms lies
    // within half a millisecond of midnight, so it rounds into 2000-01-01.
    EXPECT_EQ(DateTimeFromCalendar((day * kMsPerDay + c.msOfDay) / kMsPerDay), c.expected);
  }
  // Before day 0 the time of day still counts forward from midnight.
  EXPECT_EQ(DateTimeFromCalendar(-0.75), (DateTime{1899, 12, 29, 6, 0, 0, 0}));
  // Value -0.75 lies in day -1, 1899-12-29, a quarter day after its midnight, which is 06:00; one
  // millisecond before day 0 is the last millisecond of that same day.
  EXPECT_EQ(DateTimeFromCalendar(-1.0 / kMsPerDay), (DateTime{1899, 12, 29, 23, 59, 59, 999}));
}

TEST(Calendar, OutOfRangeValuesAreClamped) {
  const DateTime kFirst{1, 1, 1, 0, 0, 0, 0};
  const DateTime kLast{9999, 12, 31, 23, 59, 59, 999};
  const struct {
    double calendar;
    DateTime expected;
  } kCases[] = {
      {-693594.0, kFirst},
      {-1e300, kFirst},
      {-std::numeric_limits<double>::infinity(), kFirst},
      {2958466.0, kLast},
      {2958465.9999999999, kLast},  // rounds up to 10000-01-01
      {1e300, kLast},
      {std::numeric_limits<double>::infinity(), kLast},
      {std::nan(""), DateTime{}},
  };
  // Values before 0001-01-01 clamp to its first millisecond, and values after 9999-12-31 clamp to
  // its last, including the infinities and a value that would round into year 10000. NaN gives a
  // default DateTime.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.calendar);
    EXPECT_EQ(DateTimeFromCalendar(c.calendar), c.expected);
  }
}

TEST(Calendar, LeapYears) {
  const struct {
    int year;
    int february;
  } kCases[] = {{1900, 28}, {2000, 29}, {2023, 28}, {2024, 29}, {2100, 28}, {2400, 29}, {4, 29}};
  // Years 1900 and 2100 divide by 100 but not by 400, so their February has 28 days; 2000 and 2400
  // divide by 400 and have 29.
  for (const auto& c : kCases) {
    EXPECT_EQ(DaysInMonth(c.year, 2), c.february) << c.year;
    EXPECT_EQ(IsLeapYear(c.year), c.february == 29) << c.year;
  }
  EXPECT_EQ(DaysInMonth(2023, 4), 30);
  EXPECT_EQ(DaysInMonth(2023, 12), 31);
}

}  // namespace
}  // namespace tikla
