#pragma once

#include <cstdint>
#include <vector>

#include "platform/clock.h"
#include "platform/fake/virtual_loop.h"

namespace tikla {

// The clock of simulations: it runs with a VirtualLoop's virtual time, records every attempt to
// set the time or the time-zone rule, and can be told to refuse them. Local time is UTC minus the
// rule's bias; daylight saving is not simulated.
class FakeClock final : public Clock {
 public:
  enum class SetKind { kUtc, kLocal };
  struct TimeSet {
    SetKind kind;
    DateTime time;  // the fields as passed (for a step: the new time's nearest millisecond)
    int64_t atMs;   // the loop's virtual time of the call
    bool applied;   // false when refused (failSets, or fields that form no time)
    // A step (stepBy): by how much, and the new time to the nanosecond (ns since 1970, in the
    // time base of `kind`); 0 for a set of fields.
    int64_t stepNs = 0;
    int64_t newTimeNs = 0;
  };
  struct ZoneSet {
    TimeZoneRule rule;
    int64_t atMs;
    bool applied;
  };

  // 2025-01-01 00:00:00.000 UTC.
  static constexpr DateTime kDefaultStart{2025, 1, 1, 0, 0, 0, 0};

  // The clock reads `startUtc` now and runs on with the loop's virtual time.
  explicit FakeClock(VirtualLoop& loop, DateTime startUtc = kDefaultStart);

  DateTime utcNow() override;
  DateTime localNow() override;
  bool setUtc(const DateTime& t) override;
  bool setLocal(const DateTime& t) override;
  // The virtual time plus the clock's offset, which may hold a part under a millisecond (stepNs).
  int64_t utcNowNs() override;
  int64_t localNowNs() override;
  // Recorded like a set (kind kLocal when `local`), and exact to the nanosecond.
  bool stepBy(int64_t ns, bool local) override;
  TimeZoneRule timeZone() override;
  bool setTimeZone(const TimeZoneRule& rule) override;

  // From now on setUtc/setLocal (and setTimeZone) are refused: they return false and change
  // nothing, but are still recorded.
  void failSets(bool fail) { failSets_ = fail; }
  // What lastSetError reports after a refused set.
  SetError refusal{1314, "A required privilege is not held by the client."};
  SetError lastSetError() const override { return failSets_ ? refusal : SetError{}; }
  void failTimeZoneSets(bool fail) { failZoneSets_ = fail; }

  // Steps the clock by `ms`, or `ns`, as someone else would (not recorded as a set).
  void step(int64_t ms) { offsetMs_ += ms; }
  void stepNs(int64_t ns);

  const std::vector<TimeSet>& sets() const { return sets_; }
  const std::vector<ZoneSet>& zoneSets() const { return zoneSets_; }

 private:
  int64_t utcMs() const;
  bool set(SetKind kind, const DateTime& t, int64_t utcMsWanted);

  VirtualLoop& loop_;
  // UTC in milliseconds since calendar day 0 (1899-12-30) = loop time + offset.
  int64_t offsetMs_;
  int64_t subMsNs_ = 0;  // and the part of the offset under a millisecond, [0, 1 ms)
  TimeZoneRule rule_;
  bool failSets_ = false;
  bool failZoneSets_ = false;
  std::vector<TimeSet> sets_;
  std::vector<ZoneSet> zoneSets_;
};

}  // namespace tikla
