#pragma once

#include "platform/clock.h"
#include "platform/win32/win32_support.h"

namespace tikla {

namespace win32 {
// The fields as the system takes them; a field out of range becomes one the system refuses.
SYSTEMTIME toSystemTime(const DateTime& t);
}  // namespace win32

// The system clock and time-zone rule of Windows (GetSystemTime/SetSystemTime, GetLocalTime/
// SetLocalTime, GetTimeZoneInformation/SetTimeZoneInformation).
class Win32Clock final : public Clock {
 public:
  DateTime utcNow() override;
  DateTime localNow() override;
  bool setUtc(const DateTime& t) override;
  bool setLocal(const DateTime& t) override;
  // GetLastError and its message.
  SetError lastSetError() const override { return lastSetError_; }
  TimeZoneRule timeZone() override;
  // Enables the time-zone privilege for the call, as the system requires.
  bool setTimeZone(const TimeZoneRule& rule) override;

 private:
  bool setResult(BOOL ok);
  SetError lastSetError_;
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
