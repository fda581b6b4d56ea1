#include "ntp/calendar.h"

#include <cmath>

namespace tikla {
namespace {

// Days from 1970-01-01 to a proleptic Gregorian date, counted in 400-year eras of 146097 days
// starting each era on 1 March, so that the leap day is the era year's last day.
constexpr int64_t DaysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

struct CivilDate {
  int year;
  int month;
  int day;
};

CivilDate CivilFromDays(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;  // 0 = March
  const int day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  const int month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  return {static_cast<int>(year), month, day};
}

constexpr int64_t kDayZero = DaysFromCivil(1899, 12, 30);
constexpr int64_t kMsPerDayInt = 86400000;
// The supported span in milliseconds since day 0: 0001-01-01 00:00:00.000 .. 9999-12-31
// 23:59:59.999.
constexpr int64_t kFirstMs = (DaysFromCivil(1, 1, 1) - kDayZero) * kMsPerDayInt;
constexpr int64_t kLastMs = (DaysFromCivil(10000, 1, 1) - kDayZero) * kMsPerDayInt - 1;

int64_t FloorDiv(int64_t a, int64_t b) {
  return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

}  // namespace

bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

int32_t DayNumber(int year, int month, int day) {
  return static_cast<int32_t>(DaysFromCivil(year, month, day) - kDayZero);
}

double CalendarFromDateTime(const DateTime& time) {
  const int64_t ms =
      ((int64_t{time.hour} * 60 + time.minute) * 60 + time.second) * 1000 + time.millisecond;
  // One rounding only: the numerator is an exact integer in a double.
  const int64_t total = int64_t{DayNumber(time.year, time.month, time.day)} * kMsPerDayInt + ms;
  return static_cast<double>(total) / kMsPerDay;
}

DateTime DateTimeFromCalendar(double calendar) {
  const double ms = std::round(calendar * kMsPerDay);
  // Clamped as a double, so that no out-of-range value is ever converted to an integer.
  const int64_t total = std::isnan(ms)                        ? 0
                        : ms <= static_cast<double>(kFirstMs) ? kFirstMs
                        : ms >= static_cast<double>(kLastMs)  ? kLastMs
                                                              : static_cast<int64_t>(ms);
  const int64_t days = FloorDiv(total, kMsPerDayInt);
  int64_t msOfDay = total - days * kMsPerDayInt;
  const CivilDate date = CivilFromDays(days + kDayZero);
  DateTime time;
  time.year = date.year;
  time.month = date.month;
  time.day = date.day;
  time.millisecond = static_cast<int>(msOfDay % 1000);
  msOfDay /= 1000;
  time.second = static_cast<int>(msOfDay % 60);
  msOfDay /= 60;
  time.minute = static_cast<int>(msOfDay % 60);
  time.hour = static_cast<int>(msOfDay / 60);
  return time;
}

}  // namespace tikla
