// The target's real clock, counter and locale, read only: no test sets this machine's clock or
// zone.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

#include "ntp/calendar.h"
#include "tests/loop/real_platform.h"

namespace tikla {
namespace {

int64_t msBetween(const DateTime& later, const DateTime& earlier) {
  return std::llround((CalendarFromDateTime(later) - CalendarFromDateTime(earlier)) * kMsPerDay);
}

DateTime systemUtcNow() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  constexpr double kUnixEpochDay = 25569.0;  // 1970-01-01 in calendar days
  return DateTimeFromCalendar(kUnixEpochDay + static_cast<double>(ms) / kMsPerDay);
}

TEST(RealClock, UtcNowIsTheSystemTime) {
  auto clock = test::MakeRealClock();
  EXPECT_LE(std::llabs(msBetween(clock->utcNow(), systemUtcNow())), 2000);
}

TEST(RealClock, LocalTimeDiffersFromUtcByTheZoneOffset) {
  auto clock = test::MakeRealClock();
  const TimeZoneRule rule = clock->timeZone();
  const DateTime utc = clock->utcNow();
  const DateTime local = clock->localNow();
  const auto offsetMinutes =
      static_cast<int32_t>(std::lround(static_cast<double>(msBetween(local, utc)) / 60000.0));
  const int32_t standard = -(rule.bias + rule.standardBias);
  const int32_t daylight = -(rule.bias + rule.daylightBias);
  EXPECT_TRUE(offsetMinutes == standard || offsetMinutes == daylight)
      << offsetMinutes << " is neither " << standard << " nor " << daylight;
}

// The precise reads: the same clock as the field reads, with a part under the millisecond, and the
// local one the zone's whole minutes away from UTC.
TEST(RealClock, PreciseReadsAgreeWithTheFieldsAndResolveUnderAMillisecond) {
  auto clock = test::MakeRealClock();
  constexpr int64_t kNsPerMs = 1000000;
  const double unixDay = 25569.0;  // 1970-01-01 in calendar days
  const DateTime fields = clock->utcNow();
  const int64_t precise = clock->utcNowNs();
  const int64_t fieldsMs =
      std::llround((CalendarFromDateTime(fields) - unixDay) * kMsPerDay);  // to the ms
  EXPECT_LE(std::llabs(precise / kNsPerMs - fieldsMs), 2000);

  // A reading with nanoseconds is almost never a whole millisecond; a hundred in a row are.
  bool underAMillisecond = false;
  for (int i = 0; i < 100 && !underAMillisecond; ++i) {
    underAMillisecond = clock->utcNowNs() % kNsPerMs != 0;
  }
  EXPECT_TRUE(underAMillisecond) << "every reading was a whole millisecond";

  const int64_t offsetNs = clock->localNowNs() - clock->utcNowNs();
  const int64_t minutes = (offsetNs + (offsetNs >= 0 ? 30 : -30) * 1000000000LL) / 60000000000LL;
  EXPECT_LE(std::llabs(offsetNs - minutes * 60000000000LL), 2000 * kNsPerMs);
  const auto fieldMinutes = std::lround(
      (CalendarFromDateTime(clock->localNow()) - CalendarFromDateTime(clock->utcNow())) * 1440.0);
  EXPECT_EQ(minutes, fieldMinutes);
}

TEST(RealCounter, CountsAtItsFrequency) {
  using std::chrono::steady_clock;
  auto counter = test::MakeRealCounter();
  int64_t frequency = 0;
  ASSERT_TRUE(counter->frequency(frequency));
  ASSERT_GT(frequency, 1000);
  // Each counter reading is bracketed by two steady-clock readings, so the span the counter
  // measured lies between the inner and the outer steady spans, however the scheduler delays
  // this thread between them.
  const auto outerStart = steady_clock::now();
  const int64_t start = counter->read();
  const auto innerStart = steady_clock::now();
  int64_t last = start;
  while (steady_clock::now() - innerStart < std::chrono::milliseconds(50)) {
    const int64_t now = counter->read();
    ASSERT_GE(now, last);
    last = now;
  }
  const auto innerEnd = steady_clock::now();
  const int64_t end = counter->read();
  const auto outerEnd = steady_clock::now();
  const auto ms = [](steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
  };
  const double elapsedMs =
      static_cast<double>(end - start) * 1000.0 / static_cast<double>(frequency);
  // One millisecond of slack for the counter's and the steady clock's own resolution.
  EXPECT_GE(elapsedMs, ms(innerEnd - innerStart) - 1.0);
  EXPECT_LE(elapsedMs, ms(outerEnd - outerStart) + 1.0);
}

TEST(RealLocale, FormatsShowTheFields) {
  auto locale = test::MakeRealLocale();
  const DateTime t{2025, 3, 9, 14, 5, 9, 0};
  EXPECT_NE(locale->shortDate(t).find("25"), std::string::npos) << locale->shortDate(t);
  EXPECT_NE(locale->longTime(t).find("05"), std::string::npos) << locale->longTime(t);
  EXPECT_NE(locale->longTime(t).find("09"), std::string::npos) << locale->longTime(t);
  const char separator = locale->decimalSeparator();
  EXPECT_TRUE(separator == '.' || separator == ',') << separator;
}

}  // namespace
}  // namespace tikla
