#pragma once

#include <cstdint>

#include "common/date_time.h"

namespace tikla {

// The occurrence of a weekday that a day of month falls in: 1..4, or 5 (last) from day 25 on.
int WeekOfMonth(int day);

// 0 = Sunday .. 6 = Saturday, proleptic Gregorian.
int WeekdayOf(int year, int month, int day);

// What a maker's server says about daylight saving, from the fourth character of its reference
// text (the flags) and bytes 20-23 of its reply (the rule word B0..B3).
struct DstInfo {
  enum class Kind {
    NoInformation,  // flag 0x20 clear: the server sends nothing about daylight saving
    NoRule,         // information, but no rule to install
    Rule,           // daylightDate, standardDate and daylightBias form the rule to install
    InvalidRule,    // the rule names a month, day or hour that does not exist: install nothing
  };
  Kind kind = Kind::NoInformation;
  bool localTime = false;  // flag 0x02: the server's timestamps are local time
  // Recurring form: month, dayOfWeek, day = occurrence 1..5, hour. The other members are left 0:
  // the installed record keeps the platform's values for them.
  ZoneDate daylightDate;
  ZoneDate standardDate;
  int32_t daylightBias = -60;
};

// localYear is the year of the current local date; weekdays are taken from dates in it when B0 bit
// 0x40 asks for that, and days of month are checked against it.
DstInfo DecodeDstRule(char flags, const uint8_t* b4, int localYear);

}  // namespace tikla
