#include "ntp/reply_judgement.h"

#include <cmath>
#include <cstdlib>

#include "ntp/calendar.h"
#include "ntp/timestamp.h"

namespace tikla {

namespace {

// A reply whose round trip reaches 0.777 s is refused.
constexpr int64_t kMaxRoundTripNs = 777 * kNsPerMs;
constexpr double kMinimumCorrectionTolerance = 0.00001;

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

Verdict JudgeReply(const NtpReply& reply, const Exchange& x, const ReplyLimits& limits) {
  Verdict v;
  const int64_t t1 = x.t1Ns;
  const int64_t t2 = reply.t2Ns;
  const int64_t t3 = reply.t3Ns;
  const int64_t t4 = x.t4Ns;
  v.delayNs = (t4 - t1) + (t2 - t3);
  v.offsetNs = ((t2 - t1) + (t3 - t4)) / 2;
  v.t5Ns = t3 + ((t4 - t1) - (t3 - t2)) / 2;
  v.correctionNs = v.t5Ns - x.correctFromNs;
  v.delayMs = static_cast<double>(v.delayNs) / kNsPerMs;
  v.offsetMs = static_cast<double>(v.offsetNs) / kNsPerMs;
  v.t5 = CalendarFromNs(v.t5Ns);
  v.correction = static_cast<double>(v.correctionNs) / kNsPerSecond;
  v.referenceMatch = limits.onlyMakersServers && reply.referenceText.compare(0, 3, "BRH") == 0;

  // Applies one check; false once it failed, which ends the judgement.
  auto check = [&v](ReplyCheck which, bool passed) {
    v.checks.push_back({which, passed});
    if (!passed && which != ReplyCheck::kMinimumCorrection) v.refusedBy = which;
    return passed;
  };

  if (!check(ReplyCheck::kAuthenticator, reply.auth.accepted)) return v;
  // T4 - T1 is the counter's round trip, so the limit is compared in it exactly.
  if (!check(ReplyCheck::kRoundTrip, std::abs(x.roundTripNs) < kMaxRoundTripNs)) return v;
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
  // given, which counts from T4.
  const int max = limits.maxCorrectionSeconds;
  const bool withinLimit = max <= 0 || (std::abs(v.t5Ns - x.clockNowNs) < max * kNsPerSecond &&
                                        std::abs(v.correctionNs) < max * kNsPerSecond);
  if (!check(ReplyCheck::kUpperLimit, withinLimit)) return v;
  v.applies =
      check(ReplyCheck::kMinimumCorrection,
            std::abs(v.correction) > limits.minimumCorrection - kMinimumCorrectionTolerance);
  return v;
}

}  // namespace tikla
