// The fake clock of simulations and the fixed locale.
#include <gtest/gtest.h>

#include <vector>

#include "platform/fake/fake_clock.h"
#include "platform/fake/fixed_locale.h"
#include "platform/fake/virtual_loop.h"

namespace tikla {
namespace {

// Each case gives the start, the loop time run after the clock is made, and the UTC reading
// expected: 23:59:59.500 plus 1000 ms rolls into the new year, an hour past 28 February 23:00
// lands on the 29th in 2024 but on 1 March in 2023, and 90061001 ms is one day, hour, minute,
// second and millisecond.
TEST(FakeClock, RunsWithTheLoopsVirtualTime) {
  struct Case {
    DateTime start;
    int64_t runMs;
    DateTime expected;
  };
  const Case cases[] = {
      {{2025, 6, 15, 12, 0, 0, 0}, 0, {2025, 6, 15, 12, 0, 0, 0}},
      {{2024, 12, 31, 23, 59, 59, 500}, 1000, {2025, 1, 1, 0, 0, 0, 500}},
      {{2024, 2, 28, 23, 0, 0, 0}, 3600000, {2024, 2, 29, 0, 0, 0, 0}},
      {{2023, 2, 28, 23, 30, 0, 0}, 3600000, {2023, 3, 1, 0, 30, 0, 0}},
      {{2025, 1, 1, 0, 0, 0, 0}, 90061001, {2025, 1, 2, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    VirtualLoop loop;
    loop.runFor(777);  // the clock starts where it is made, whatever the loop's time
    FakeClock clock(loop, c.start);
    loop.runFor(c.runMs);
    EXPECT_EQ(clock.utcNow(), c.expected) << c.runMs;
  }
}

// The bias is in minutes and is subtracted from UTC 00:10: a bias of 300 gives 19:10 the day
// before, and -330 gives 05:40.
TEST(FakeClock, LocalTimeIsUtcMinusTheBias) {
  struct Case {
    int32_t bias;
    DateTime local;
  };
  const Case cases[] = {
      {0, {2025, 1, 1, 0, 10, 0, 0}},
      {-60, {2025, 1, 1, 1, 10, 0, 0}},
      {300, {2024, 12, 31, 19, 10, 0, 0}},
      {-330, {2025, 1, 1, 5, 40, 0, 0}},
  };
  for (const Case& c : cases) {
    VirtualLoop loop;
    FakeClock clock(loop, {2025, 1, 1, 0, 10, 0, 0});
    TimeZoneRule rule;
    rule.bias = c.bias;
    rule.daylightBias = -60;  // daylight saving is not simulated
    rule.daylightDate = {0, 3, 0, 5, 2, 0, 0, 0};
    rule.standardDate = {0, 10, 0, 5, 3, 0, 0, 0};
    ASSERT_TRUE(clock.setTimeZone(rule));
    EXPECT_EQ(clock.localNow(), c.local) << c.bias;
    // Setting the zone shifts only the local reading; UTC stays where it was.
    EXPECT_EQ(clock.utcNow(), (DateTime{2025, 1, 1, 0, 10, 0, 0})) << c.bias;
  }
}

TEST(FakeClock, SetsAreRecordedAndMoveTheClock) {
  VirtualLoop loop;
  FakeClock clock(loop);
  TimeZoneRule cet;
  cet.bias = -60;
  clock.setTimeZone(cet);
  // These 250 ms become the first record's atMs; the 1000 ms after the set moves the set time on
  // by a second and makes the second record's atMs 1250.
  loop.runFor(250);
  const DateTime utc{2025, 3, 1, 8, 0, 0, 123};
  EXPECT_TRUE(clock.setUtc(utc));
  loop.runFor(1000);
  EXPECT_EQ(clock.utcNow(), (DateTime{2025, 3, 1, 8, 0, 1, 123}));

  // Local time goes through the rule: 10:00 local is 09:00 UTC an hour east of Greenwich.
  const DateTime local{2025, 3, 1, 10, 0, 0, 0};
  EXPECT_TRUE(clock.setLocal(local));
  EXPECT_EQ(clock.localNow(), local);
  EXPECT_EQ(clock.utcNow(), (DateTime{2025, 3, 1, 9, 0, 0, 0}));

  // The earlier setTimeZone is not counted here: zone changes are recorded in zoneSets.
  ASSERT_EQ(clock.sets().size(), 2u);
  EXPECT_EQ(clock.sets()[0].kind, FakeClock::SetKind::kUtc);
  EXPECT_EQ(clock.sets()[0].time, utc);
  EXPECT_EQ(clock.sets()[0].atMs, 250);
  EXPECT_TRUE(clock.sets()[0].applied);
  EXPECT_EQ(clock.sets()[1].kind, FakeClock::SetKind::kLocal);
  EXPECT_EQ(clock.sets()[1].time, local);
  EXPECT_EQ(clock.sets()[1].atMs, 1250);
}

// Every case is refused, either because failSets tells the clock to fail or because the date is
// out of range; the 2024 case shows that even a leap year has no 30 February.
TEST(FakeClock, RefusedSetsAreRecordedButChangeNothing) {
  struct Case {
    const char* name;
    bool failSets;
    DateTime time;
  };
  const Case cases[] = {
      {"told to fail", true, {2025, 3, 1, 8, 0, 0, 0}},
      {"month 13", false, {2025, 13, 1, 8, 0, 0, 0}},
      {"30 February", false, {2024, 2, 30, 8, 0, 0, 0}},
      {"29 February of a common year", false, {2025, 2, 29, 8, 0, 0, 0}},
      {"hour 24", false, {2025, 3, 1, 24, 0, 0, 0}},
      {"1000 ms", false, {2025, 3, 1, 8, 0, 0, 1000}},
      {"negative second", false, {2025, 3, 1, 8, 0, -1, 0}},
      {"before 1601", false, {1600, 12, 31, 8, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    VirtualLoop loop;
    FakeClock clock(loop);
    clock.failSets(c.failSets);
    loop.runFor(40);
    const DateTime before = clock.utcNow();
    EXPECT_FALSE(clock.setUtc(c.time)) << c.name;
    EXPECT_FALSE(clock.setLocal(c.time)) << c.name;
    // No loop time passes since before was read, so any change here would have come from a refused
    // set.
    EXPECT_EQ(clock.utcNow(), before) << c.name;
    ASSERT_EQ(clock.sets().size(), 2u) << c.name;
    EXPECT_FALSE(clock.sets()[0].applied) << c.name;
    EXPECT_FALSE(clock.sets()[1].applied) << c.name;
    EXPECT_EQ(clock.sets()[1].time, c.time) << c.name;
  }
}

// The precise reads carry what the clock holds under a millisecond; the field reads cut it off.
TEST(FakeClock, PreciseReadsKeepTheSubMillisecondPart) {
  struct Case {
    const char* name;
    int64_t stepNs;
    int64_t runMs;
    int64_t utcNs;  // after 2025-01-01 00:00:00 UTC
    DateTime utc;
  };
  // utcNs is the run time in nanoseconds plus the step: 3 ms and 250 ns give 3000250, and 10 ms
  // less 1.5 ms gives 8500000, read as 8 ms; a step of -1 ns reads as 23:59:59.999 the day before,
  // so the field reads round down, not toward zero.
  const Case cases[] = {
      {"none", 0, 0, 0, {2025, 1, 1, 0, 0, 0, 0}},
      {"a quarter of a microsecond", 250, 3, 3000250, {2025, 1, 1, 0, 0, 0, 3}},
      {"just under a millisecond", 999999, 0, 999999, {2025, 1, 1, 0, 0, 0, 0}},
      {"over a millisecond", 1234567, 0, 1234567, {2025, 1, 1, 0, 0, 0, 1}},
      {"back, under zero", -1, 0, -1, {2024, 12, 31, 23, 59, 59, 999}},
      {"back by 1.5 ms", -1500000, 10, 8500000, {2025, 1, 1, 0, 0, 0, 8}},
  };
  constexpr int64_t kStartNs = int64_t{1735689600} * 1000000000;  // 2025-01-01 in Unix time
  for (const Case& c : cases) {
    VirtualLoop loop;
    FakeClock clock(loop);
    TimeZoneRule cet;
    cet.bias = -60;
    clock.setTimeZone(cet);
    clock.stepNs(c.stepNs);
    loop.runFor(c.runMs);
    EXPECT_EQ(clock.utcNowNs() - kStartNs, c.utcNs) << c.name;
    // With a bias of -60 the precise local reading is exactly one hour ahead, to the nanosecond.
    EXPECT_EQ(clock.localNowNs() - clock.utcNowNs(), int64_t{3600} * 1000000000) << c.name;
    EXPECT_EQ(clock.utcNow(), c.utc) << c.name;
    // stepNs is not recorded as a set, unlike stepBy below.
    EXPECT_TRUE(clock.sets().empty()) << c.name;
  }
}

// A step is recorded like a set and lands to the nanosecond; a refused one changes nothing.
TEST(FakeClock, StepsAreRecordedAndExact) {
  VirtualLoop loop;
  FakeClock clock(loop);
  clock.stepNs(400000);  // 0.4 ms into the millisecond
  loop.runFor(20);
  const int64_t before = clock.utcNowNs();
  // The clock stands 20.4 ms past midnight, so 2.5000007 s more gives 2520.4007 ms, read as 2 s
  // 520 ms; a false second argument records the step as a UTC set, and the true one below records
  // it as a local set.
  EXPECT_TRUE(clock.stepBy(2500000700, false));
  EXPECT_EQ(clock.utcNowNs(), before + 2500000700);
  EXPECT_EQ(clock.utcNow(), (DateTime{2025, 1, 1, 0, 0, 2, 520}));
  ASSERT_EQ(clock.sets().size(), 1u);
  EXPECT_EQ(clock.sets()[0].kind, FakeClock::SetKind::kUtc);
  EXPECT_EQ(clock.sets()[0].time, (DateTime{2025, 1, 1, 0, 0, 2, 520}));
  EXPECT_EQ(clock.sets()[0].newTimeNs, before + 2500000700);
  EXPECT_EQ(clock.sets()[0].stepNs, 2500000700);
  EXPECT_EQ(clock.sets()[0].atMs, 20);
  EXPECT_TRUE(clock.sets()[0].applied);

  clock.failSets(true);
  const int64_t refusedAt = clock.utcNowNs();
  // With failSets on, the step is refused and recorded with applied false, and the nanosecond
  // reading stays as it was.
  EXPECT_FALSE(clock.stepBy(-3000000, true));
  EXPECT_EQ(clock.utcNowNs(), refusedAt);
  ASSERT_EQ(clock.sets().size(), 2u);
  EXPECT_EQ(clock.sets()[1].kind, FakeClock::SetKind::kLocal);
  EXPECT_FALSE(clock.sets()[1].applied);
}

TEST(FakeClock, StepMovesTheClockWithoutARecord) {
  VirtualLoop loop;
  FakeClock clock(loop, {2025, 1, 1, 0, 0, 3, 0});
  // step takes milliseconds: going 5 s back from 00:00:03 crosses into the previous day.
  clock.step(-5000);
  EXPECT_EQ(clock.utcNow(), (DateTime{2024, 12, 31, 23, 59, 58, 0}));
  EXPECT_TRUE(clock.sets().empty());
}

TEST(FakeClock, TimeZoneSetsAreRecordedAndRefusedOnesChangeNothing) {
  VirtualLoop loop;
  FakeClock clock(loop);
  // A clock whose zone was never set reports a default-constructed rule.
  EXPECT_EQ(clock.timeZone(), TimeZoneRule{});
  TimeZoneRule first;
  first.bias = -60;
  first.standardName = u"W. Europe Standard Time";
  loop.runFor(10);
  EXPECT_TRUE(clock.setTimeZone(first));
  EXPECT_EQ(clock.timeZone(), first);

  // Once zone sets are told to fail, a refused rule is still recorded as it was asked for.
  clock.failTimeZoneSets(true);
  TimeZoneRule second = first;
  second.daylightBias = -60;
  EXPECT_FALSE(clock.setTimeZone(second));
  EXPECT_EQ(clock.timeZone(), first);

  ASSERT_EQ(clock.zoneSets().size(), 2u);
  EXPECT_EQ(clock.zoneSets()[0].rule, first);
  EXPECT_EQ(clock.zoneSets()[0].atMs, 10);
  EXPECT_TRUE(clock.zoneSets()[0].applied);
  EXPECT_EQ(clock.zoneSets()[1].rule, second);
  EXPECT_FALSE(clock.zoneSets()[1].applied);
}

TEST(FixedLocale, FormatsWithFixedPatterns) {
  struct Case {
    DateTime time;
    const char* date;
    const char* clock;
  };
  // The date comes out as zero-padded day, month and four-digit year separated by dots, and the
  // time as 24-hour hours, minutes and seconds; milliseconds are dropped, not rounded, so
  // 14:05:09.999 stays 14:05:09.
  const Case cases[] = {
      {{2025, 3, 9, 14, 5, 9, 999}, "09.03.2025", "14:05:09"},
      {{1999, 12, 31, 0, 0, 0, 0}, "31.12.1999", "00:00:00"},
      {{2025, 11, 30, 23, 59, 59, 0}, "30.11.2025", "23:59:59"},
  };
  const FixedLocale locale;
  for (const Case& c : cases) {
    EXPECT_EQ(locale.shortDate(c.time), c.date);
    EXPECT_EQ(locale.longTime(c.time), c.clock);
  }
}

TEST(FixedLocale, DecimalSeparatorIsTheTestsChoice) {
  FixedLocale locale;
  EXPECT_EQ(locale.decimalSeparator(), '.');
  locale.setDecimalSeparator(',');
  EXPECT_EQ(locale.decimalSeparator(), ',');
  EXPECT_EQ(FixedLocale(',').decimalSeparator(), ',');
}

}  // namespace
}  // namespace tikla
