#include "ntp/reply_judgement.h"

#include <cmath>
#include <cstdlib>

#include "ntp/calendar.h"

namespace tikla {

namespace {

// A reply whose round trip reaches this many milliseconds is refused.
constexpr int64_t kMaxRoundTripMs = 777;
constexpr double kMinimumCorrectionTolerance = 0.00001;

// Calendar time carries about a microsecond of rounding; the limits compare seconds at that
// resolution, so that a difference of exactly the limit counts as the limit.
double SecondsAtMicroseconds(double days) {
  return std::round(days * kSecondsPerDay * 1e6) / 1e6;
}

}  // namespace

std::string_view CheckName(ReplyCheck check) {
  switch (check) {
    case ReplyCheck::kAuthenticator:
      return "authentication";
    case ReplyCheck::kRoundTrip:
      return "round trip";
    case ReplyCheck::kReferenceFilter:
      return "server filter";
    case ReplyCheck::kStratum:
      return "stratum";
    case ReplyCheck::kUnsynchronised:
      return "unsynchronised server";
    case ReplyCheck::kUpperLimit:
      return "maximum correction";
    case ReplyCheck::kMinimumCorrection:
      return "minimum correction";
  }
  return "?";
}

double ArrivalFromRoundTrip(double t1, int32_t roundTripMs) {
  return (t1 * kMsPerDay + roundTripMs) / kMsPerDay;
}

Verdict JudgeReply(const NtpReply& reply, const Exchange& x, const ReplyLimits& limits) {
  Verdict v;
  const double t1 = x.t1;
  const double t4 = x.t4;
  v.delayMs = ((t4 - t1) + (reply.t2 - reply.t3)) * kMsPerDay;
  v.offsetMs = ((reply.t2 - t1) + (reply.t3 - t4)) / 2 * kMsPerDay;
  v.t5 = reply.t3 + ((t4 - t1) - (reply.t3 - reply.t2)) / 2;
  v.correction = (v.t5 - x.correctFrom) * kSecondsPerDay;
  v.referenceMatch = limits.onlyMakersServers && reply.referenceText.compare(0, 3, "BRH") == 0;

  // Applies one check; false once it failed, which ends the judgement.
  auto check = [&v](ReplyCheck which, bool passed) {
    v.checks.push_back({which, passed});
    if (!passed && which != ReplyCheck::kMinimumCorrection) v.refusedBy = which;
    return passed;
  };

  if (!check(ReplyCheck::kAuthenticator, reply.auth.accepted)) return v;
  // T4 - T1 is the stopwatch's whole milliseconds, so the limit is compared in them exactly.
  if (!check(ReplyCheck::kRoundTrip, std::abs(int64_t{x.roundTripMs}) < kMaxRoundTripMs)) return v;
  if (!check(ReplyCheck::kReferenceFilter, !limits.onlyMakersServers || v.referenceMatch)) {
    return v;
  }
  // Stratum 0 is unspecified (a kiss-o'-death): no time may be taken from it. Nor from a stratum
  // above the operator's maximum, or the setting would limit nothing.
  const int stratum = reply.header.stratum;
  if (!check(ReplyCheck::kStratum, stratum != 0 && stratum <= limits.maxStratum)) return v;
  // A receive or transmit time of zero means the server never had the time: it is as
  // unsynchronised as one that says so in its leap indicator, and so is one whose new time lies
  // outside the span the clock may be set to.
  const bool synchronised = reply.header.leapIndicator != 3 && !reply.receiveZero &&
                            !reply.transmitZero && v.t5 >= limits.trustedFrom &&
                            v.t5 < limits.trustedUntil;
  if (!check(ReplyCheck::kUnsynchronised, synchronised)) return v;
  // The limit holds for the new time against the clock now, and for the step the clock is
  // given, which counts from T4 in whole milliseconds.
  const int max = limits.maxCorrectionSeconds;
  const bool withinLimit = max <= 0 || (SecondsAtMicroseconds(std::abs(v.t5 - x.clockNow)) < max &&
                                        std::round(std::abs(v.correction) * 1000) < max * 1000.0);
  if (!check(ReplyCheck::kUpperLimit, withinLimit)) return v;
  v.applies =
      check(ReplyCheck::kMinimumCorrection,
            std::abs(v.correction) > limits.minimumCorrection - kMinimumCorrectionTolerance);
  return v;
}

}  // namespace tikla
