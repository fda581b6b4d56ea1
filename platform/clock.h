#pragma once

#include <cstdint>
#include <string>

#include "common/date_time.h"

namespace tikla {

// The system clock and time-zone rule. Every write to the machine's time goes through here, so
// that tests and simulations use a fake one and nothing else can step a real clock.
class Clock {
 public:
  virtual ~Clock() = default;

  virtual DateTime utcNow() = 0;
  virtual DateTime localNow() = 0;

  // The same readings to the system's best resolution (under a microsecond where the system has
  // it): nanoseconds since 1970-01-01 00:00, UTC or local wall time.
  virtual int64_t utcNowNs() = 0;
  virtual int64_t localNowNs() = 0;
  // Steps the clock by `ns` from the instant of the call, as exactly as the system can set it:
  // the local time moves by the same amount (the zone's offset stays). `local` tells which time
  // the caller reckons in, as setLocal/setUtc would. False when the system refuses.
  virtual bool stepBy(int64_t ns, bool local) = 0;

  // Return false when the platform refuses the new time.
  virtual bool setUtc(const DateTime& t) = 0;
  virtual bool setLocal(const DateTime& t) = 0;
  // Why the last refused setUtc/setLocal was refused: the system's error code (0: not known) and
  // its text.
  struct SetError {
    int code = 0;
    std::string text;
  };
  virtual SetError lastSetError() const { return {}; }

  virtual TimeZoneRule timeZone() = 0;
  // Returns false when the platform refuses the rule.
  virtual bool setTimeZone(const TimeZoneRule& rule) = 0;
};

// The high-resolution counter behind the round-trip stopwatch.
class Counter {
 public:
  virtual ~Counter() = default;
  // Counts per second; false when no high-resolution counter exists, and read() then counts
  // milliseconds.
  virtual bool frequency(int64_t& countsPerSecond) = 0;
  virtual int64_t read() = 0;
};

}  // namespace tikla
