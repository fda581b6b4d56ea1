#include "platform/fake/fake_clock.h"

#include <optional>

#include "ntp/calendar.h"

namespace tikla {

namespace {

constexpr int64_t kMsPerDayInt = 86400000;

// Milliseconds since calendar day 0 for fields that form a time the platform would accept.
std::optional<int64_t> toMs(const DateTime& t) {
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
  if (applied) offsetMs_ = utcMsWanted - loop_.now();
  return applied;
}

bool FakeClock::setUtc(const DateTime& t) {
  return set(SetKind::kUtc, t, toMs(t).value_or(0));
}

bool FakeClock::setLocal(const DateTime& t) {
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
