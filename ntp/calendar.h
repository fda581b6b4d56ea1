#pragma once

#include <cstdint>

#include "common/date_time.h"

namespace tikla {

// Calendar time: a double holding days since 1899-12-30 00:00 (1900-01-01 00:00 is 2.0), the time
// of day as the fraction. It is linear: 1899-12-29 18:00 is -0.25, so instants subtract as they
// should on either side of day 0. Supported dates are the Gregorian years 1 to 9999.
inline constexpr double kMsPerDay = 86400000.0;
inline constexpr double kSecondsPerDay = 86400.0;

// Proleptic Gregorian calendar, any year.
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);  // month 1..12
// Days from 1899-12-30 to the given date (negative before it). month 1..12, day 1..31.
int32_t DayNumber(int year, int month, int day);

// Fields must form a valid date and time of years 1..9999.
double CalendarFromDateTime(const DateTime& time);

// Rounds to the nearest millisecond (23:59:59.9996 becomes 00:00:00.000 of the next day).
// Values outside 0001-01-01 00:00:00.000 .. 9999-12-31 23:59:59.999 are clamped to those ends,
// and NaN gives day 0.
DateTime DateTimeFromCalendar(double calendar);

}  // namespace tikla
