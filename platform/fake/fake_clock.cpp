/*
 * Simulates the system clock on a virtual loop's time: UTC is the loop's milliseconds plus an
 * offset, with a part below a millisecond kept apart for nanosecond readings. Sets of fields move
 * the offset so the clock reads the wanted time at the call, while steps add nanoseconds and carry
 * whole milliseconds into it. Every set, step and zone change is recorded with its loop time and
 * whether it applied.
 */
#include "platform/fake/fake_clock.h"

#include <optional>

#include "ntp/calendar.h"

namespace tikla {

namespace {

constexpr int64_t kMsPerDayInt = 86400000;

// Milliseconds since calendar day 0 for fields that form a time the platform would accept.
std::optional<int64_t> toMs(const DateTime& t) {
  // Fields such as February 30 or hour 24 give no value, so the set is refused and the
  // constructor's value() throws.
  if (t.year < 1601 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > DaysInMonth(t.year, t.month) || t.hour < 0 || t.hour > 23 || t.minute < 0 ||
      t.minute > 59 || t.second < 0 || t.second > 59 || t.millisecond < 0 || t.millisecond > 999) {
    return std::nullopt;
  }
  return int64_t{DayNumber(t.year, t.month, t.day)} * kMsPerDayInt +
         ((t.hour * 60 + t.minute) * 60 + t.second) * 1000 + t.millisecond;
}

DateTime fromMs(int64_t ms) {
  return DateTimeFromCalendar(static_cast<double>(ms) / kMsPerDay);
}

int64_t minutesToMs(int32_t minutes) {
  return int64_t{minutes} * 60000;
}

constexpr int64_t kNsPerMsInt = 1000000;
// 1970-01-01 in milliseconds since calendar day 0.
constexpr int64_t kUnixEpochMs = int64_t{25569} * kMsPerDayInt;

// Rounds towards the past, unlike /: FloorDiv(-1, 1000) is -1, not 0.
int64_t FloorDiv(int64_t value, int64_t by) {
  const int64_t quotient = value / by;
  return quotient * by > value ? quotient - 1 : quotient;
}

}  // namespace

FakeClock::FakeClock(VirtualLoop& loop, DateTime startUtc)
    : loop_(loop), offsetMs_(toMs(startUtc).value() - loop.now()) {}

int64_t FakeClock::utcMs() const {
  return loop_.now() + offsetMs_;
}

DateTime FakeClock::utcNow() {
  return fromMs(utcMs());
}

DateTime FakeClock::localNow() {
  return fromMs(utcMs() - minutesToMs(rule_.bias));
}

bool FakeClock::set(SetKind kind, const DateTime& t, int64_t utcMsWanted) {
  const bool applied = !failSets_ && toMs(t).has_value();
  sets_.push_back(TimeSet{kind, t, loop_.now(), applied});
  if (applied) {
    offsetMs_ = utcMsWanted - loop_.now();
    // Cancels the loop's progress below a millisecond, so utcNowNs reads exactly the set
    // millisecond now.
    subMsNs_ = -loop_.elapsedBelowMsNs();  // the time set, to the nanosecond
  }
  return applied;
}

int64_t FakeClock::utcNowNs() {
  return (utcMs() - kUnixEpochMs) * kNsPerMsInt + subMsNs_ + loop_.elapsedBelowMsNs();
}

int64_t FakeClock::localNowNs() {
  return utcNowNs() - minutesToMs(rule_.bias) * kNsPerMsInt;
}

void FakeClock::stepNs(int64_t ns) {
  // A step of -1.5 ms from a part of 0.2 ms gives -1,300,000 ns: -2 ms go into the offset and
  // 700,000 ns remain.
  const int64_t total = subMsNs_ + ns;
  const int64_t wholeMs = FloorDiv(total, kNsPerMsInt);
  offsetMs_ += wholeMs;
  subMsNs_ = total - wholeMs * kNsPerMsInt;
}

bool FakeClock::stepBy(int64_t ns, bool local) {
  const int64_t newTimeNs = (local ? localNowNs() : utcNowNs()) + ns;
  // The fields a set in whole milliseconds would take: the nearest.
  const int64_t newMs = FloorDiv(newTimeNs + kNsPerMsInt / 2, kNsPerMsInt) + kUnixEpochMs;
  sets_.push_back(TimeSet{local ? SetKind::kLocal : SetKind::kUtc, fromMs(newMs), loop_.now(),
                          !failSets_, ns, newTimeNs});
  if (failSets_) return false;
  stepNs(ns);
  return true;
}

bool FakeClock::setUtc(const DateTime& t) {
  return set(SetKind::kUtc, t, toMs(t).value_or(0));
}

bool FakeClock::setLocal(const DateTime& t) {
  // Local is UTC minus the bias, so a bias of -60 turns local 13:00 into UTC 12:00.
  return set(SetKind::kLocal, t, toMs(t).value_or(0) + minutesToMs(rule_.bias));
}

TimeZoneRule FakeClock::timeZone() {
  return rule_;
}

bool FakeClock::setTimeZone(const TimeZoneRule& rule) {
  zoneSets_.push_back(ZoneSet{rule, loop_.now(), !failZoneSets_});
  if (failZoneSets_) return false;
  rule_ = rule;
  return true;
}

}  // namespace tikla
