#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ntp/reply.h"

namespace tikla {

// The checks a reply goes through, in the order they are applied. The first that fails decides;
// a failed minimum correction refuses nothing: the reply is accepted and the clock left alone.
enum class ReplyCheck {
  kAuthenticator,      // the authenticator is missing, foreign or wrong
  kRoundTrip,          // the round trip reaches 0.777 s
  kReferenceFilter,    // only the maker's servers are accepted and this is none
  kStratum,            // stratum 0 (a kiss-o'-death) or above the maximum
  kUnsynchronised,     // leap indicator 3, a zero receive or transmit time, or a new time
                       // outside the span the clock may be set to
  kUpperLimit,         // the new time is the maximum correction or more away
  kMinimumCorrection,  // the correction is below the minimum: nothing to apply
};

// The check's name as the record and the status show it.
std::string_view CheckName(ReplyCheck check);

// The operator's limits, as values.
struct ReplyLimits {
  int maxStratum = 16;
  int maxCorrectionSeconds = 0;  // 0: no upper limit
  double minimumCorrection = 0.01;
  bool onlyMakersServers = false;  // accept only reference identifiers beginning "BRH"
  // The span the clock may be set in, calendar time: [trustedFrom, trustedUntil).
  double trustedFrom = 0;
  double trustedUntil = 0;
};

// The request's side of the exchange, as precise instants (nanoseconds since 1970-01-01 00:00
// in the clock's time base, see ntp/timestamp.h).
struct Exchange {
  int64_t t1Ns = 0;         // the send time: the clock read as the request left
  int64_t roundTripNs = 0;  // the high-resolution counter from the send to the arrival
  int64_t t4Ns = 0;         // the arrival: T1 plus the round trip
  // What the correction counts from: T4, or a fresh reading of the clock when the time base
  // changed during the evaluation (T4 is in the old one).
  int64_t correctFromNs = 0;
  int64_t clockNowNs = 0;  // a fresh reading of the clock, which the upper limit holds T5 to
};

// The arrival as T1 plus the round trip.
inline int64_t ArrivalFromRoundTrip(int64_t t1Ns, int64_t roundTripNs) {
  return t1Ns + roundTripNs;
}

struct CheckResult {
  ReplyCheck check;
  bool passed;
  friend bool operator==(const CheckResult&, const CheckResult&) = default;
};

struct Verdict {
  // Every check applied, in order, up to and including the first that failed.
  std::vector<CheckResult> checks;
  // The check that refused the reply; none for an accepted one.
  std::optional<ReplyCheck> refusedBy;
  // The reply comes from one of the maker's servers and the operator accepts only those.
  bool referenceMatch = false;
  double delayMs = 0;     // d: ((T4 - T1) + (T2 - T3)), milliseconds
  double offsetMs = 0;    // t: ((T2 - T1) + (T3 - T4)) / 2, milliseconds
  double t5 = 0;          // the new time: T3 plus half the network delay (calendar time)
  double correction = 0;  // T5 - T4 (or the fresh reading that replaced it), seconds
  // The same, exactly: nanoseconds, computed in integers from the precise instants.
  int64_t delayNs = 0;
  int64_t offsetNs = 0;
  int64_t t5Ns = 0;
  int64_t correctionNs = 0;
  // Accepted, and the correction reaches the minimum: the clock is to be stepped.
  bool applies = false;

  bool accepted() const { return !refusedBy.has_value(); }
};

// Judges a decoded reply. Pure: no clock reads, no logging, no I/O.
Verdict JudgeReply(const NtpReply& reply, const Exchange& exchange, const ReplyLimits& limits);

}  // namespace tikla
