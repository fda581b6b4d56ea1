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

// The request's side of the exchange, in calendar time unless said otherwise.
struct Exchange {
  double t1 = 0;            // the send time written into the request
  int32_t roundTripMs = 0;  // the stopwatch's whole milliseconds from send to arrival
  double t4 = 0;            // the arrival: T1 plus the round trip
  // What the correction counts from: T4, or a fresh reading of the clock when the time base
  // changed during the evaluation (T4 is in the old one).
  double correctFrom = 0;
  double clockNow = 0;  // a fresh reading of the clock, which the upper limit holds T5 to
};

// The arrival as T1 plus the stopwatch's milliseconds.
double ArrivalFromRoundTrip(double t1, int32_t roundTripMs);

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
  double t5 = 0;          // the new time: T3 plus half the network delay
  double correction = 0;  // T5 - T4 (or the fresh reading that replaced it), seconds
  // Accepted, and the correction reaches the minimum: the clock is to be stepped.
  bool applies = false;

  bool accepted() const { return !refusedBy.has_value(); }
};

// Judges a decoded reply. Pure: no clock reads, no logging, no I/O.
Verdict JudgeReply(const NtpReply& reply, const Exchange& exchange, const ReplyLimits& limits);

}  // namespace tikla
