// The stopwatch's counter on Windows, with and without the performance counter.
#include <gtest/gtest.h>

#include "platform/win32/win32_clock.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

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

// What a step gives the system, seen through the clock's setter: the recorder reads the clock
// (with the reads the clock under test uses) as it is called.
struct GivenTime {
  int64_t entryNs;  // the time read as the setter was called (local time for a local step)
  int64_t givenNs;  // the time it was given
  bool local;
};

int64_t nsOfSystemTime(const SYSTEMTIME& st) {
  FILETIME ft{};
  EXPECT_TRUE(SystemTimeToFileTime(&st, &ft));
  return (static_cast<int64_t>((uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime) -
          116444736000000000) *
         100;
}

// The time given is the time read around the call plus the step, rounded to the millisecond
// SetSystemTime takes (local time for SetLocalTime). With precise reads the step waits for the new
// time to be a whole millisecond, so the instant the time given stands for (given - step) is never
// before the step began: each step is made to start just past a millisecond (0.1 ms), where
// rounding without the wait would go back by 0.1 ms. Bounds in reads, never in durations.
TEST(Win32Clock, AStepGivesTheSystemTheTimeReadPlusTheStep) {
  constexpr int64_t kMs = 1000000;
  struct Case {
    int64_t base;   // the step before its sub-millisecond part is set (ns)
    int64_t phase;  // where (now + step) falls within its millisecond when the step begins
    bool local;
  };
  const Case cases[] = {
      {0, kMs / 10, false},
      {3 * kMs, kMs / 10, false},
      {-3 * kMs, kMs / 10, false},
      {2000 * kMs, kMs / 10, false},
      {-5000 * kMs, kMs / 10, false},
      {250 * kMs, 4 * kMs / 10, false},
      {-250 * kMs, 6 * kMs / 10, false},
      {7 * kMs, 9 * kMs / 10, false},
      {2000 * kMs, kMs / 10, true},
      {-3 * kMs, 6 * kMs / 10, true},
  };
  for (const bool precise : {true, false}) {
    Win32Clock reader(precise);
    std::vector<GivenTime> given;
    Win32Clock clock(precise, [&](const SYSTEMTIME& st, bool local) {
      const int64_t entry = local ? reader.localNowNs() : reader.utcNowNs();
      given.push_back({entry, nsOfSystemTime(st), local});
      return TRUE;
    });
    ASSERT_EQ(clock.precise(), reader.precise());
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "precise " << precise << ", step " << c.base << " + "
                                      << c.phase << ", local " << c.local);
      given.clear();
      const int64_t before = c.local ? reader.localNowNs() : reader.utcNowNs();
      // Whole 100 ns, as the system counts.
      const int64_t into = (((before + c.base) % kMs) + kMs) % kMs;
      const int64_t step = (c.base + ((c.phase - into) % kMs + kMs) % kMs) / 100 * 100;
      ASSERT_TRUE(clock.stepBy(step, c.local));
      ASSERT_EQ(given.size(), 1u);
      EXPECT_EQ(given[0].local, c.local);
      const int64_t at = given[0].givenNs - step;  // the instant the time given stands for
      EXPECT_LE(at, given[0].entryNs + kMs / 2);
      if (clock.precise()) {
        EXPECT_GE(at, before);
      } else {
        EXPECT_GE(at, before - kMs / 2);
      }
    }
  }
}

// The wait, read by read (100 ns units): the time is set at the first read that reaches the
// instant at which the new time is a whole millisecond, or is past it by at most 10 us; a read
// further past it (the thread was held up) waits for the next such instant, as the time set would
// be behind by as much. A wait that never gets there (the clock was stepped back meanwhile) gives
// up after 10 ms of the counter and sets the nearest millisecond.
TEST(Win32Clock, AStepHeldUpPastItsInstantWaitsForTheNext) {
  constexpr int64_t kBase = 133000000000000000;  // in 2022, a whole millisecond
  constexpr int64_t kStep = 250000003;           // 25 s and 0.3 us: due at kBase + 9997 ticks
  struct Case {
    const char* what;
    std::vector<int64_t> reads;  // after kBase; the last one repeats
    int64_t newTime;             // given to the setter, after kBase + kStep
  };
  const Case cases[] = {
      {"on time", {0, 5000, 9997}, 9997},
      {"just past it", {0, 9000, 10097}, 9997},
      {"held up", {0, 9000, 10098, 15000, 19997}, 19997},
      {"held up twice", {0, 10098, 20500, 29997}, 29997},
      {"never there", {0, 4000}, -3},
  };
  for (const bool local : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << ", local " << local);
      size_t next = 0;
      std::vector<SYSTEMTIME> given;
      Win32Clock clock(
          [&] {
            const int64_t read = kBase + c.reads[next];
            next = std::min(next + 1, c.reads.size() - 1);
            return read;
          },
          [&](const SYSTEMTIME& st, bool asLocal) {
            EXPECT_EQ(asLocal, local);
            given.push_back(st);
            return TRUE;
          });
      ASSERT_TRUE(clock.stepBy(kStep * 100, local));
      ASSERT_EQ(given.size(), 1u);
      const int64_t expectedUtc = kBase + kStep + c.newTime;
      FILETIME expected{static_cast<DWORD>(expectedUtc & 0xFFFFFFFF),
                        static_cast<DWORD>(expectedUtc >> 32)};
      if (local) {
        const FILETIME utc = expected;
        ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &expected));
      }
      SYSTEMTIME st{};
      ASSERT_TRUE(FileTimeToSystemTime(&expected, &st));
      EXPECT_EQ(nsOfSystemTime(given[0]), nsOfSystemTime(st));
    }
  }
}

// Setting the time goes through the same call: UTC to SetSystemTime, local to SetLocalTime, with
// the fields as given; the system's refusal comes back as its error.
TEST(Win32Clock, SettingTheTimeGoesToTheSystemsSetter) {
  std::vector<std::pair<SYSTEMTIME, bool>> given;
  BOOL answer = TRUE;
  Win32Clock clock(true, [&](const SYSTEMTIME& st, bool local) {
    given.emplace_back(st, local);
    if (!answer) SetLastError(ERROR_PRIVILEGE_NOT_HELD);
    return answer;
  });
  const DateTime t{2024, 2, 29, 23, 59, 58, 999};
  EXPECT_TRUE(clock.setUtc(t));
  EXPECT_TRUE(clock.setLocal(t));
  ASSERT_EQ(given.size(), 2u);
  for (size_t i = 0; i < given.size(); ++i) {
    const SYSTEMTIME& st = given[i].first;
    EXPECT_EQ(given[i].second, i == 1);
    EXPECT_EQ((DateTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond,
                        st.wMilliseconds}),
              t);
  }
  answer = FALSE;
  EXPECT_FALSE(clock.stepBy(1000000, false));
  EXPECT_EQ(clock.lastSetError().code, static_cast<int>(ERROR_PRIVILEGE_NOT_HELD));
  EXPECT_FALSE(clock.setLocal(t));
  EXPECT_EQ(given.size(), 4u);
}

}  // namespace
}  // namespace tikla
