/*
 * Decodes a server's daylight-saving rule word into DstInfo. DecodeDstRule checks the flag byte,
 * then splits B0/B1 and B2/B3 into the daylight and standard dates with ReadRuleDate. It validates
 * both against the local year and turns each into its recurring form through Recurring,
 * WeekOfMonth and WeekdayOf.
 */
#include "ntp/dst_rule.h"

#include "ntp/calendar.h"

namespace tikla {
namespace {

struct RuleDate {
  int month;
  int day;
  int hour;
};

// A month from its low three bits (bits 7-5 of the hour byte) and an "add 8" bit in the day byte.
RuleDate ReadRuleDate(uint8_t dayByte, uint8_t hourByte) {
  // Day byte 0x2A and hour byte 0x62 give month 3 + 8 = 11, day 10, hour 2. The month can reach
  // 15, which IsRealDate refuses.
  return {(hourByte >> 5) + ((dayByte & 0x20) != 0 ? 8 : 0), dayByte & 0x1F, hourByte & 0x1F};
}

bool IsRealDate(const RuleDate& date, int year) {
  // The month bound is tested first, so DaysInMonth never indexes past December.
  return date.month <= 12 && date.day <= DaysInMonth(year, date.month) && date.hour <= 23;
}

ZoneDate Recurring(const RuleDate& date, int weekday) {
  ZoneDate zoneDate;
  zoneDate.month = date.month;
  zoneDate.dayOfWeek = weekday;
  zoneDate.day = WeekOfMonth(date.day);
  zoneDate.hour = date.hour;
  return zoneDate;
}

}  // namespace

int WeekOfMonth(int day) {
  // Day 8 gives 2, day 24 gives 4, and any day from 25 on is the last occurrence.
  return day >= 25 ? 5 : (day - 1) / 7 + 1;
}

int WeekdayOf(int year, int month, int day) {
  // Day 0, 1899-12-30, was a Saturday.
  const int weekday = (DayNumber(year, month, day) + 6) % 7;
  // % keeps the sign of a negative day number, so weekdays of days before 1899-12-30 are moved
  // back into 0..6.
  return weekday < 0 ? weekday + 7 : weekday;
}

DstInfo DecodeDstRule(char flags, const uint8_t* b4, int localYear) {
  constexpr uint8_t kHasInformation = 0x20;
  constexpr uint8_t kLocalTime = 0x02;
  constexpr uint8_t kHasRule = 0x80;
  constexpr uint8_t kRuleValid = 0x40;     // in B2
  constexpr uint8_t kDatedWeekday = 0x40;  // in B0

  DstInfo info;
  const auto f = static_cast<uint8_t>(flags);
  if ((f & kHasInformation) == 0) return info;
  info.localTime = (f & kLocalTime) != 0;
  info.kind = DstInfo::Kind::NoRule;
  // A rule needs both the rule flag and B2's valid bit; otherwise the kind stays NoRule.
  if ((f & kHasRule) == 0 || (b4[2] & kRuleValid) == 0) return info;
  const RuleDate daylight = ReadRuleDate(b4[0], b4[1]);
  const RuleDate standard = ReadRuleDate(b4[2], b4[3]);
  // A zero month or day means no rule rather than an invalid one.
  if (daylight.month == 0 || daylight.day == 0 || standard.month == 0 || standard.day == 0) {
    return info;
  }
  if (!IsRealDate(daylight, localYear) || !IsRealDate(standard, localYear)) {
    info.kind = DstInfo::Kind::InvalidRule;
    return info;
  }
  // Without B0's 0x40 bit the weekday is 0, Sunday.
  const bool dated = (b4[0] & kDatedWeekday) != 0;
  info.daylightDate =
      Recurring(daylight, dated ? WeekdayOf(localYear, daylight.month, daylight.day) : 0);
  info.standardDate =
      Recurring(standard, dated ? WeekdayOf(localYear, standard.month, standard.day) : 0);
  info.kind = DstInfo::Kind::Rule;
  return info;
}

}  // namespace tikla
