#pragma once

#include "platform/clock.h"
#include "platform/win32/win32_support.h"

#include <functional>

namespace tikla {

namespace win32 {
// The fields as the system takes them; a field out of range becomes one the system refuses.
SYSTEMTIME toSystemTime(const DateTime& t);
// For a step of `step` from the reading `now` (100 ns units): the first instant from `now` on at
// which the new time (instant + step) is a whole millisecond.
int64_t WholeMillisecondFrom(int64_t now, int64_t step);
// The new time SetSystemTime is given for a step from `now`: the nearest whole millisecond.
int64_t NearestMillisecond(int64_t ticks);
// The call that sets the system time: SetSystemTime, or SetLocalTime when `local`.
BOOL SetSystemClock(const SYSTEMTIME& time, bool local);
}  // namespace win32

// The system clock and time-zone rule of Windows (GetSystemTime/SetSystemTime, GetLocalTime/
// SetLocalTime, GetTimeZoneInformation/SetTimeZoneInformation).
class Win32Clock final : public Clock {
 public:
  Win32Clock();
  // false: reads as on a system without GetSystemTimePreciseAsFileTime (for tests).
  explicit Win32Clock(bool precise);
  // The time is set through `setTime` in place of win32::SetSystemClock (tests, and
  // bench/step_error.cpp, which records what a step gives and when).
  using SetTime = std::function<BOOL(const SYSTEMTIME& time, bool local)>;
  Win32Clock(bool precise, SetTime setTime);
  // The time is read from `read` (100 ns units since 1601-01-01, as FILETIME counts), taken as
  // precise: a step's wait, read by read (tests).
  using ReadTime = std::function<int64_t()>;
  Win32Clock(ReadTime read, SetTime setTime);

  DateTime utcNow() override;
  DateTime localNow() override;
  bool setUtc(const DateTime& t) override;
  bool setLocal(const DateTime& t) override;
  // GetSystemTimePreciseAsFileTime (Windows 8 and later: under a microsecond), looked up when the
  // clock is made; GetSystemTimeAsFileTime, which follows the system's timer tick, without it.
  int64_t utcNowNs() override;
  int64_t localNowNs() override;
  // SetSystemTime (SetLocalTime when `local`) takes whole milliseconds: with precise reads the
  // step waits for the instant (under 1 ms away) at which the new time is a whole millisecond, so
  // that the time set is exact; a thread held up past that instant by over 10 us waits for the
  // next one, for at most 10 ms in all (then the nearest millisecond, as without precise reads).
  bool stepBy(int64_t ns, bool local) override;
  // Whether the precise read is in use.
  bool precise() const { return precise_; }
  // GetLastError and its message.
  SetError lastSetError() const override { return lastSetError_; }
  TimeZoneRule timeZone() override;
  // Enables the time-zone privilege for the call, as the system requires.
  bool setTimeZone(const TimeZoneRule& rule) override;

 private:
  bool setResult(BOOL ok);
  // 100 ns units since 1601-01-01, as FILETIME counts.
  int64_t fileTimeNow();
  SetError lastSetError_;
  bool precise_ = false;
  ReadTime read_;
  SetTime setTime_;
};

// The performance counter, or the system's millisecond count where there is none.
class Win32Counter final : public Counter {
 public:
  Win32Counter();
  // false: counts milliseconds as on a machine without a performance counter (for tests).
  explicit Win32Counter(bool highResolution);

  bool frequency(int64_t& countsPerSecond) override;
  int64_t read() override;

 private:
  int64_t frequency_ = 0;  // counts per second of the performance counter; 0 when none is used
};

}  // namespace tikla
