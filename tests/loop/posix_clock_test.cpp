// The POSIX clock's zone: TZ strings built from a rule, and the rule read back from the process's
// own TZ. Only this test process's TZ variable changes; the machine's zone is never touched.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "ntp/calendar.h"
#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_locale.h"

namespace tikla {
namespace {

// Year 0 marks a date that recurs each year; occurrence counts the weekday within the month, 5
// standing for the last one as in the POSIX M form.
ZoneDate recurring(int month, int occurrence, int weekday, int hour, int minute = 0,
                   int second = 0) {
  return ZoneDate{0, month, weekday, occurrence, hour, minute, second, 0};
}

// Biases are in minutes, UTC minus local, so -60 is one hour ahead of UTC, and the daylight offset
// is bias plus daylightBias; the default all-zero dates mean no daylight saving.
TimeZoneRule zone(int32_t bias, std::u16string standardName, std::u16string daylightName = u"",
                  ZoneDate daylightDate = {}, ZoneDate standardDate = {},
                  int32_t daylightBias = 0) {
  TimeZoneRule rule;
  rule.bias = bias;
  rule.standardName = std::move(standardName);
  rule.daylightName = std::move(daylightName);
  rule.daylightDate = daylightDate;
  rule.standardDate = standardDate;
  rule.daylightBias = daylightBias;
  return rule;
}

// Last Sunday of March at 2:00 to last Sunday of October at 3:00, one hour ahead of UTC in winter
// and two in summer.
TimeZoneRule europe() {
  return zone(-60, u"W. Europe Standard Time", u"W. Europe Daylight Time", recurring(3, 5, 0, 2),
              recurring(10, 5, 0, 3), -60);
}
TimeZoneRule usEastern() {
  return zone(300, u"EST", u"EDT", recurring(3, 2, 0, 2), recurring(11, 1, 0, 2), -60);
}
TimeZoneRule sydney() {
  // Daylight saving starts in October and ends in April, so the daylight date comes later in the
  // year than the standard date.
  return zone(-600, u"AEST", u"AEDT", recurring(10, 1, 0, 2), recurring(4, 1, 0, 3), -60);
}

// Seconds are floored and the nanosecond part stays within 0..999999999 in every case: -1250000000
// ns becomes -2 s plus 750000000 ns, since -2 + 0.75 = -1.25 s.
TEST(PosixClock, StepsSplitAsTheKernelTakesThem) {
  struct Case {
    int64_t ns;
    SplitStep split;
  };
  const Case cases[] = {
      {0, {0, 0}},
      {1, {0, 1}},
      {-1, {-1, 999999999}},
      {2500000700, {2, 500000700}},
      {-1250000000, {-2, 750000000}},
      {-3000000000, {-3, 0}},
      {999999999, {0, 999999999}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitForAdjtime(c.ns), c.split) << c.ns;
}

TEST(PosixTzString, WritesTheRuleInPosixForm) {
  struct Case {
    const char* name;
    TimeZoneRule rule;
    const char* tz;
  };
  // standardBias is added to bias for the standard offset: 0 + 60 minutes gives "1".
  TimeZoneRule withStandardBias = zone(0, u"XST");
  withStandardBias.standardBias = 60;
  // The offset is the bias in hours with its sign kept: -60 gives -1, and daylight -60 + -60 gives
  // -2. Spaces and dots leave the names, and a name too short after that, like "" or "x.", falls
  // back to STD or DST. Minutes show only when nonzero: -330 gives -5:30, 210 - 60 gives 2:30.
  const Case cases[] = {
      {"Europe", europe(), "<WEuropeStandardTime>-1<WEuropeDaylightTime>-2,M3.5.0/2,M10.5.0/3"},
      {"US Eastern", usEastern(), "<EST>5<EDT>4,M3.2.0/2,M11.1.0/2"},
      {"southern hemisphere", sydney(), "<AEST>-10<AEDT>-11,M10.1.0/2,M4.1.0/3"},
      {"no daylight saving", zone(0, u"UTC"), "<UTC>0"},
      {"half hours", zone(-330, u"IST"), "<IST>-5:30"},
      {"half hours with daylight saving",
       zone(210, u"NST", u"NDT", recurring(3, 2, 0, 2), recurring(11, 1, 0, 2), -60),
       "<NST>3:30<NDT>2:30,M3.2.0/2,M11.1.0/2"},
      {"daylight saving of 30 minutes",
       zone(-630, u"ACST", u"ACDT", recurring(10, 1, 0, 2), recurring(4, 1, 0, 3), -30),
       "<ACST>-10:30<ACDT>-11,M10.1.0/2,M4.1.0/3"},
      {"transition with minutes and seconds",
       zone(0, u"GMT", u"BST", recurring(3, 5, 6, 23, 59, 59), recurring(10, 5, 6, 0, 30), -60),
       "<GMT>0<BST>-1,M3.5.6/23:59:59,M10.5.6/0:30"},
      {"names too short or without letters",
       zone(0, u"", u"x.", recurring(3, 5, 0, 2), recurring(10, 5, 0, 3), -60),
       "<STD>0<DST>-1,M3.5.0/2,M10.5.0/3"},
      {"standard bias", withStandardBias, "<XST>1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PosixTzString(c.rule), std::optional<std::string>(c.tz)) << c.name;
}

TEST(PosixTzString, RefusesRulesThatFormNoZone) {
  struct Case {
    const char* name;
    void (*spoil)(TimeZoneRule&);
  };
  // Each case spoils one field of an otherwise valid European rule; daylight -24*60 with bias -60,
  // for one, puts the daylight offset 25 hours from UTC.
  const Case cases[] = {
      {"month 13", [](TimeZoneRule& r) { r.daylightDate.month = 13; }},
      {"occurrence 6", [](TimeZoneRule& r) { r.standardDate.day = 6; }},
      {"occurrence 0", [](TimeZoneRule& r) { r.standardDate.day = 0; }},
      {"weekday 7", [](TimeZoneRule& r) { r.daylightDate.dayOfWeek = 7; }},
      {"hour 24", [](TimeZoneRule& r) { r.daylightDate.hour = 24; }},
      {"minute 60", [](TimeZoneRule& r) { r.standardDate.minute = 60; }},
      {"absolute date", [](TimeZoneRule& r) { r.daylightDate.year = 2025; }},
      {"only the daylight date", [](TimeZoneRule& r) { r.standardDate = {}; }},
      {"only the standard date", [](TimeZoneRule& r) { r.daylightDate = {}; }},
      {"offset beyond a day", [](TimeZoneRule& r) { r.bias = 25 * 60; }},
      {"daylight offset beyond a day", [](TimeZoneRule& r) { r.daylightBias = -24 * 60; }},
  };
  for (const Case& c : cases) {
    TimeZoneRule rule = europe();
    c.spoil(rule);
    EXPECT_EQ(PosixTzString(rule), std::nullopt) << c.name;
  }
}

// Saves this process's TZ and puts it back after the test.
class ProcessTimeZone : public ::testing::Test {
 protected:
  // getenv's string may be overwritten by a later setenv, so its value is copied.
  ProcessTimeZone() {
    if (const char* tz = ::getenv("TZ")) saved_ = tz;
  }
  // tzset() makes the C library take up the restored TZ before the next test converts local times.
  ~ProcessTimeZone() override {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

  PosixClock clock;

 private:
  // Empty when TZ was unset, which the destructor tells apart from a TZ set to an empty string.
  std::optional<std::string> saved_;
};

TEST_F(ProcessTimeZone, RuleSetIsTheRuleReadBack) {
  struct Case {
    const char* name;
    TimeZoneRule rule;
    std::u16string standardName;
    std::u16string daylightName;
  };
  // Names come back as written into TZ, with spaces and dots gone, and with no daylight name when
  // the rule has no daylight saving.
  const Case cases[] = {
      {"Europe", europe(), u"WEuropeStandardTime", u"WEuropeDaylightTime"},
      {"US Eastern", usEastern(), u"EST", u"EDT"},
      {"southern hemisphere", sydney(), u"AEST", u"AEDT"},
      {"no daylight saving", zone(-330, u"IST"), u"IST", u""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(clock.setTimeZone(c.rule)) << c.name;
    // Apart from the names, every field must survive the trip through TZ unchanged.
    TimeZoneRule expected = c.rule;
    expected.standardName = c.standardName;
    expected.daylightName = c.daylightName;
    EXPECT_EQ(clock.timeZone(), expected) << c.name;
  }
}

TEST_F(ProcessTimeZone, RefusedRuleLeavesTheZoneAlone) {
  // A known zone is set first so the refused rule can be seen to leave it in place; bias 300 is US
  // Eastern's.
  ASSERT_TRUE(clock.setTimeZone(usEastern()));
  TimeZoneRule bad = europe();
  bad.daylightDate.month = 14;
  EXPECT_FALSE(clock.setTimeZone(bad));
  EXPECT_EQ(clock.timeZone().bias, 300);
}

TEST_F(ProcessTimeZone, LocalTimeFollowsTheRule) {
  struct Case {
    TimeZoneRule rule;
    int32_t minutesAhead;  // local minus UTC, no daylight saving in force
  };
  // minutesAhead is minus the bias: bias -330 means 5:30 ahead of UTC.
  const Case cases[] = {
      {zone(-330, u"IST"), 330},
      {zone(300, u"EST"), -300},
      {zone(0, u"UTC"), 0},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(clock.setTimeZone(c.rule));
    const DateTime utc = clock.utcNow();
    const DateTime local = clock.localNow();
    // Calendar values are days, so the difference times 1440 is minutes; 0.1 minute of slack
    // covers the time between the two reads.
    const double minutes = (CalendarFromDateTime(local) - CalendarFromDateTime(utc)) * 1440.0;
    EXPECT_NEAR(minutes, c.minutesAhead, 0.1) << c.minutesAhead;
  }
}

// A locale the system does not know reads as "C", as setlocale() would have left it.
TEST(PosixLocale, CLocaleFormats) {
  // "xx_NOWHERE.UTF-8" names no installed locale, so it must read as "C".
  for (const char* name : {"C", "xx_NOWHERE.UTF-8"}) {
    const PosixLocale locale(name);
    EXPECT_EQ(locale.decimalSeparator(), '.') << name;
    // The first six fields are year, month, day, hour, minute and second, so "C" prints 9 March
    // 2025 as month/day/two-digit year.
    EXPECT_EQ(locale.shortDate({2025, 3, 9, 14, 5, 9, 0}), "03/09/25") << name;
    EXPECT_EQ(locale.longTime({2025, 3, 9, 14, 5, 9, 0}), "14:05:09") << name;
  }
}

// The user's locale comes from the environment through the object's own handle: the process's
// global locale stays "C", so that printf keeps the decimal point the program relies on.
TEST(PosixLocale, UserLocaleLeavesTheGlobalLocaleAlone) {
  const char* comma = "de_DE.UTF-8";
  // newlocale returns a null handle when the locale is not installed; the probe is freed at once,
  // since only its existence matters.
  if (const locale_t probe = ::newlocale(LC_ALL_MASK, comma, locale_t{})) {
    ::freelocale(probe);
  } else {
    GTEST_SKIP() << comma << " is not installed";
  }
  // Copied before setenv, which may overwrite the string getenv returned.
  const char* old = ::getenv("LC_ALL");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("LC_ALL", comma, 1);
  // LC_ALL is restored right after construction, so the checks below show the object kept what it
  // read then.
  const PosixLocale locale;
  if (saved) {
    ::setenv("LC_ALL", saved->c_str(), 1);
  } else {
    ::unsetenv("LC_ALL");
  }
  EXPECT_EQ(locale.decimalSeparator(), ',');
  EXPECT_EQ(locale.shortDate({2025, 3, 9, 14, 5, 9, 0}), "09.03.2025");
  char text[16];
  // snprintf follows the global locale; "0.5" rather than "0,5" shows it is still "C".
  std::snprintf(text, sizeof text, "%.1f", 0.5);
  EXPECT_STREQ(text, "0.5");
}

}  // namespace
}  // namespace tikla
