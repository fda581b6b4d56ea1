// The stopwatch's counter on Windows, with and without the performance counter.
#include <gtest/gtest.h>

#include "platform/win32/win32_clock.h"

#include <cstdlib>

namespace tikla {
namespace {

// Without a performance counter the reading is the system's millisecond count, as the frequency
// of 1000 that the stopwatch then assumes needs, not an unset value.
TEST(Win32Counter, WithoutThePerformanceCounterItCountsMilliseconds) {
  Win32Counter counter(false);
  int64_t frequency = 0;
  EXPECT_FALSE(counter.frequency(frequency));
  const auto before = static_cast<int64_t>(GetTickCount64());
  const int64_t reading = counter.read();
  const auto after = static_cast<int64_t>(GetTickCount64());
  EXPECT_GE(reading, before);
  EXPECT_LE(reading, after);
}

TEST(Win32Counter, WithThePerformanceCounterItsFrequencyIsGiven) {
  Win32Counter counter;
  int64_t frequency = 0;
  ASSERT_TRUE(counter.frequency(frequency));
  EXPECT_GT(frequency, 1000);
  const int64_t first = counter.read();
  EXPECT_GE(counter.read(), first);
}

// GetSystemTimePreciseAsFileTime is looked up at run time (Wine and Windows 8 and later have it);
// without it the reads come from GetSystemTimeAsFileTime. Either way they are the system time.
TEST(Win32Clock, PreciseReadsWhereTheSystemHasThem) {
  const bool haveIt = GetProcAddress(GetModuleHandleW(L"kernel32.dll"),
                                     "GetSystemTimePreciseAsFileTime") != nullptr;
  EXPECT_EQ(Win32Clock().precise(), haveIt);
  EXPECT_FALSE(Win32Clock(false).precise());
  for (bool precise : {true, false}) {
    Win32Clock clock(precise);
    FILETIME system{};
    GetSystemTimeAsFileTime(&system);
    const int64_t systemNs =
        (static_cast<int64_t>((uint64_t{system.dwHighDateTime} << 32) | system.dwLowDateTime) -
         116444736000000000) *
        100;
    EXPECT_LE(std::llabs(clock.utcNowNs() - systemNs), int64_t{2000000000}) << precise;
  }
}

// SetSystemTime takes whole milliseconds: the step waits for the instant at which the new time is
// one, so that nothing is cut off (100 ns units).
TEST(Win32Clock, AStepWaitsForTheNewTimesWholeMillisecond) {
  struct Case {
    int64_t now;
    int64_t step;
    int64_t from;     // the instant to set at
    int64_t newTime;  // what SetSystemTime is given then
  };
  const Case cases[] = {
      {100000, 25000000, 100000, 25100000},      // already whole
      {100001, 25000000, 109999 + 1, 25110000},  // a tick in: the next millisecond
      {100000, 25000003, 109997, 25110000},
      {100000, -3, 100003, 100000},  // a negative step
      {19999, 1, 19999, 20000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(win32::WholeMillisecondFrom(c.now, c.step), c.from) << c.now << " " << c.step;
    EXPECT_EQ(win32::NearestMillisecond(c.from + c.step), c.newTime) << c.now << " " << c.step;
    EXPECT_EQ((c.from + c.step) % 10000, 0) << c.now << " " << c.step;
  }
  // A little past the boundary, the nearest millisecond is the one just passed.
  EXPECT_EQ(win32::NearestMillisecond(25110003), 25110000);
  EXPECT_EQ(win32::NearestMillisecond(25114999), 25110000);
  EXPECT_EQ(win32::NearestMillisecond(25115000), 25120000);
  EXPECT_EQ(win32::NearestMillisecond(-4999), 0);
  EXPECT_EQ(win32::NearestMillisecond(-5001), -10000);
}

}  // namespace
}  // namespace tikla
