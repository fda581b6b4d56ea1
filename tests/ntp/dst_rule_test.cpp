/*
 * Checks that a flags character and four rule bytes decode, for a given year, into a DstInfo,
 * along with the weekday and week-of-month helpers the decoder uses. The rule cases fall into four
 * kinds: a full rule with daylight and standard dates, information without a rule, no information
 * at all, and dates that cannot exist. The year is an input because weekdays can be taken from the
 * encoded dates as they fall in that year.
 */
#include "ntp/dst_rule.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace tikla {
namespace {

using Kind = DstInfo::Kind;
using test::FromHex;

TEST(DstRule, WeekOfMonth) {
  const struct {
    int day;
    int occurrence;
  } kCases[] = {{1, 1},  {7, 1},  {8, 2},  {14, 2}, {15, 3}, {21, 3},
                {22, 4}, {24, 4}, {25, 5}, {28, 5}, {31, 5}};
  // Days 1 to 7 are the first occurrence of their weekday and 8 to 14 the second; 22 to 24 are the
  // fourth, and 25 onward are the fifth, which the rule cases call the last.
  for (const auto& c : kCases) EXPECT_EQ(WeekOfMonth(c.day), c.occurrence) << "day " << c.day;
}

TEST(DstRule, WeekdayOf) {
  const struct {
    int year, month, day, weekday;
  } kCases[] = {
      {1899, 12, 30, 6}, {1900, 1, 1, 1},  {2000, 1, 1, 6}, {2024, 2, 29, 4}, {2027, 3, 14, 0},
      {2027, 11, 7, 0},  {2026, 3, 14, 6}, {1600, 3, 1, 3}, {1, 1, 1, 1},     {9999, 12, 31, 5},
  };
  // Weekdays run from 0 for Sunday to 6 for Saturday: 2000-01-01 gives 6 and 2027-03-14 gives 0.
  for (const auto& c : kCases) {
    EXPECT_EQ(WeekdayOf(c.year, c.month, c.day), c.weekday)
        << c.year << "-" << c.month << "-" << c.day;
  }
}

// The day field holds the occurrence of the weekday within the month, not a day of the month;
// Recurring(3, 0, 5, 2) is the last Sunday of March at hour 2.
ZoneDate Recurring(int month, int weekday, int occurrence, int hour) {
  ZoneDate date;
  date.month = month;
  date.dayOfWeek = weekday;
  date.day = occurrence;
  date.hour = hour;
  return date;
}

struct RuleCase {
  const char* name;
  uint8_t flags;
  const char* rule;  // B0 B1 B2 B3
  int year;
  Kind kind;
  bool localTime;
  ZoneDate daylight = {};  // compared only for Kind::Rule
  ZoneDate standard = {};
};

// The same rule bytes give Sunday in 2027 but Saturday in 2026, so dates become weekdays in the
// year passed in. The local-time flag is reported only when the flags also carry 0x20.
const RuleCase kRuleCases[] = {
    {"European rule", 0xA0, "19 62 79 43", 2026, Kind::Rule, false, Recurring(3, 0, 5, 2),
     Recurring(10, 0, 5, 3)},
    {"European rule, local time", 0xA2, "19 62 79 43", 2026, Kind::Rule, true,
     Recurring(3, 0, 5, 2), Recurring(10, 0, 5, 3)},
    {"weekdays from the dates in 2027", 0xA0, "4E 62 67 62", 2027, Kind::Rule, false,
     Recurring(3, 0, 2, 2), Recurring(11, 0, 1, 2)},
    {"weekdays from the dates in 2026", 0xA0, "4E 62 67 62", 2026, Kind::Rule, false,
     Recurring(3, 6, 2, 2), Recurring(11, 6, 1, 2)},
    {"day 8 is the second week", 0xA0, "08 62 47 62", 2026, Kind::Rule, false,
     Recurring(3, 0, 2, 2), Recurring(3, 0, 1, 2)},
    {"day 24 is the fourth, 25 the last", 0xA0, "18 62 59 62", 2026, Kind::Rule, false,
     Recurring(3, 0, 4, 2), Recurring(3, 0, 5, 2)},
    {"month 8 from the add-8 bit alone", 0xA0, "39 02 79 17", 2026, Kind::Rule, false,
     Recurring(8, 0, 5, 2), Recurring(8, 0, 5, 23)},
    {"29 February in a leap year", 0xA0, "5D 42 5D 43", 2028, Kind::Rule, false,
     Recurring(2, 2, 5, 2), Recurring(2, 2, 5, 3)},
    // Information without a rule.
    {"local time, no rule", 0x22, "19 62 79 43", 2026, Kind::NoRule, true},
    {"0x20 only", 0x20, "19 62 79 43", 2026, Kind::NoRule, false},
    {"'m' has 0x20", 'm', "19 62 79 43", 2026, Kind::NoRule, false},
    {"rule word not valid", 0xA0, "19 62 39 43", 2026, Kind::NoRule, false},
    {"daylight month 0", 0xA2, "19 02 79 43", 2026, Kind::NoRule, true},
    {"daylight day 0", 0xA0, "00 62 79 43", 2026, Kind::NoRule, false},
    {"standard month 0", 0xA0, "19 62 59 03", 2026, Kind::NoRule, false},
    {"standard day 0", 0xA0, "19 62 60 43", 2026, Kind::NoRule, false},
    {"zero standard month beside an invalid daylight month", 0xA0, "39 A2 59 03", 2026,
     Kind::NoRule, false},
    // No information: the local-time bit then counts for nothing.
    {"flags without 0x20", 0x82, "19 62 79 43", 2026, Kind::NoInformation, false},
    {"'M' lacks 0x20", 'M', "19 62 79 43", 2026, Kind::NoInformation, false},
    {"zero flags", 0x00, "19 62 79 43", 2026, Kind::NoInformation, false},
    // Dates that do not exist.
    {"month 13", 0xA0, "39 A2 79 43", 2026, Kind::InvalidRule, false},
    {"month 15 in the standard half", 0xA2, "19 62 79 E3", 2026, Kind::InvalidRule, true},
    {"31 April", 0xA0, "1F 82 79 43", 2026, Kind::InvalidRule, false},
    {"30 February", 0xA0, "1E 42 79 43", 2026, Kind::InvalidRule, false},
    {"29 February outside a leap year", 0xA0, "1D 42 79 43", 2027, Kind::InvalidRule, false},
    {"31 September for the return", 0xA0, "19 62 7F 23", 2026, Kind::InvalidRule, false},
    {"31 April with weekdays from the dates", 0xA0, "5F 82 79 43", 2026, Kind::InvalidRule, false},
    {"hour 24", 0xA0, "19 78 79 43", 2026, Kind::InvalidRule, false},
    {"hour 31 for the return", 0xA0, "19 62 79 5F", 2026, Kind::InvalidRule, false},
};

TEST(DstRule, Decodes) {
  for (const auto& c : kRuleCases) {
    SCOPED_TRACE(c.name);
    const auto rule = FromHex(c.rule);
    // The flags are passed as a char, as the decoder takes them, so values of 0x80 and above
    // arrive with the high bit set.
    const DstInfo info = DecodeDstRule(static_cast<char>(c.flags), rule.data(), c.year);
    EXPECT_EQ(info.kind, c.kind);
    EXPECT_EQ(info.localTime, c.localTime);
    if (c.kind == Kind::Rule) {
      EXPECT_EQ(info.daylightDate, c.daylight);
      EXPECT_EQ(info.standardDate, c.standard);
      // Every case decoded as a rule expects the same daylight bias of -60.
      EXPECT_EQ(info.daylightBias, -60);
    }
  }
}

}  // namespace
}  // namespace tikla
