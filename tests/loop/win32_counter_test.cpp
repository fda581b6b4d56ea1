// The stopwatch's counter on Windows, with and without the performance counter.
#include <gtest/gtest.h>

#include "platform/win32/win32_clock.h"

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

}  // namespace
}  // namespace tikla
