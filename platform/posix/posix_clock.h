#pragma once

#include <optional>
#include <string>

#include "platform/clock.h"

namespace tikla {

// The TZ string (POSIX form) for a time-zone rule: "<STD>offset" and, when the rule has daylight
// saving, "<DST>offset,Mm.w.d/h,Mm.w.d/h". Offsets carry the rule's sign (UTC = local + offset).
// Names keep their letters, digits, '+' and '-' ("STD"/"DST" when fewer than three remain).
// nullopt when the rule forms no valid zone: a month, occurrence, weekday or time out of range, an
// absolute date (year set), only one of the two dates, or an offset beyond 24 hours.
std::optional<std::string> PosixTzString(const TimeZoneRule& rule);

// A step for clock_adjtime's ADJ_SETOFFSET with ADJ_NANO: whole seconds and nanoseconds in
// [0, 10^9), the seconds carrying the sign (-1.25 s is -2 s + 0.75 s).
struct SplitStep {
  int64_t seconds;
  int64_t nanoseconds;
  friend bool operator==(const SplitStep&, const SplitStep&) = default;
};
SplitStep SplitForAdjtime(int64_t ns);

// The real clock. The time-zone rule is the process's own (TZ): setTimeZone never touches the
// machine's zone.
class PosixClock final : public Clock {
 public:
  DateTime utcNow() override;
  DateTime localNow() override;
  // clock_settime: refused (false) without the right to set the clock.
  bool setUtc(const DateTime& t) override;
  bool setLocal(const DateTime& t) override;
  // clock_gettime(CLOCK_REALTIME), to the nanosecond.
  int64_t utcNowNs() override;
  int64_t localNowNs() override;
  // clock_adjtime with ADJ_SETOFFSET: the kernel adds the step to the clock at once, to the
  // nanosecond, with no reading in between to go stale.
  bool stepBy(int64_t ns, bool local) override;
  // errno and its text.
  SetError lastSetError() const override { return lastSetError_; }
  // The zone in force for this process, with this year's transitions as recurring dates.
  TimeZoneRule timeZone() override;
  // Sets TZ for this process from the rule.
  bool setTimeZone(const TimeZoneRule& rule) override;

 private:
  bool setResult(bool ok);
  SetError lastSetError_;
};

// CLOCK_MONOTONIC in nanoseconds.
class PosixCounter final : public Counter {
 public:
  bool frequency(int64_t& countsPerSecond) override;
  int64_t read() override;
};

}  // namespace tikla
