#pragma once

#include <cstdint>
#include <string>

namespace tikla {

// A clock reading split into fields, as the platform reads and sets it (millisecond resolution).
struct DateTime {
  int year = 1899;
  int month = 12;
  int day = 30;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;

  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// A date in the platform's time-zone record: either an absolute date, or (year 0) the recurring
// form "occurrence `day` (1-5, 5 = last) of weekday `dayOfWeek` (0 = Sunday) in `month`".
struct ZoneDate {
  int year = 0;
  int month = 0;
  int dayOfWeek = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;

  friend bool operator==(const ZoneDate&, const ZoneDate&) = default;
};

// The time-zone rule as the platform keeps it; biases in minutes (UTC = local + bias).
struct TimeZoneRule {
  int32_t bias = 0;
  std::u16string standardName;
  ZoneDate standardDate;
  int32_t standardBias = 0;
  std::u16string daylightName;
  ZoneDate daylightDate;
  int32_t daylightBias = 0;

  friend bool operator==(const TimeZoneRule&, const TimeZoneRule&) = default;
};

}  // namespace tikla
