/*
 * Checks JudgeReply, which takes a decoded reply, the local times of the exchange and the limits,
 * then runs its checks in a fixed order. It returns a Verdict holding the results of the checks
 * run, the refusing check if any, the delay and offset, the new time t5, the correction, and
 * whether that correction applies. Judged builds one exchange that passes; each table case changes
 * one thing and expects the verdict to turn at a limit. Further tests fix which check wins when
 * two fail, show that moving the time base moves only the correction, and confirm the sums are
 * exact in nanoseconds.
 */
#include "ntp/reply_judgement.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "common/release.h"
#include "ntp/calendar.h"
#include "ntp/timestamp.h"

namespace tikla {
namespace {

using ::testing::ElementsAre;

// One second expressed as a fraction of a calendar day, used to shift calendar values such as t0.
constexpr double kSecond = 1 / kSecondsPerDay;

// One exchange to judge: a sound reply from a stratum-1 server 2.5 s ahead, 20 ms round trip,
// under the default limits. A case changes what it is about.
struct Judged {
  NtpReply reply;
  Exchange exchange;
  ReplyLimits limits;

  // The receive time t2 is t1 plus 2510 ms, which is the server's 2.5 s lead plus half the 20 ms
  // round trip. t3 equals t2, so the server spends no time between receive and transmit, and t4,
  // the correction base and the clock now all start at the arrival.
  Judged() {
    const double t1 = CalendarFromDateTime({2026, 12, 12, 12, 0, 0, 0});
    const int64_t t1Ns = NsFromCalendar(t1);
    reply.header.leapIndicator = 0;
    reply.header.version = 3;
    reply.header.mode = 4;
    reply.header.stratum = 1;
    reply.referenceText = "GPS ";
    reply.auth.accepted = true;
    reply.t0 = t1 - 64 * kSecond;
    reply.t2Ns = t1Ns + 2510 * kNsPerMs;
    reply.t3Ns = reply.t2Ns;
    exchange.t1Ns = t1Ns;
    exchange.roundTripNs = 20 * kNsPerMs;
    exchange.t4Ns = ArrivalFromRoundTrip(t1Ns, exchange.roundTripNs);
    exchange.correctFromNs = exchange.t4Ns;
    exchange.clockNowNs = exchange.t4Ns;
    // The trusted span runs from the release date to the end of NTP timestamps, and the baseline's
    // new time falls inside it.
    limits.trustedFrom = CalendarFromDateTime(kReleaseDate);
    limits.trustedUntil = CalendarFromDateTime(kNtpTimestampEnd);
  }
  // Moves the server's times by `seconds`: the correction follows.
  void serverAhead(double seconds) {
    // The baseline already puts the server 2.5 s ahead, so only the difference is added:
    // serverAhead(60) adds 57.5 s and the correction becomes 60 s. llround keeps the shift a whole
    // number of nanoseconds.
    reply.t2Ns += std::llround((seconds - 2.5) * kNsPerSecond);
    reply.t3Ns = reply.t2Ns;
  }
  // This is const and has no side effects, so a case can call it before changing anything to read
  // the baseline t5.
  Verdict verdict() const { return JudgeReply(reply, exchange, limits); }
};

TEST(ReplyJudgement, ASoundReplyPassesEveryCheckInOrderWithItsNumbers) {
  const Verdict v = Judged().verdict();
  EXPECT_TRUE(v.accepted());
  EXPECT_TRUE(v.applies);
  EXPECT_THAT(v.checks, ElementsAre(CheckResult{ReplyCheck::kAuthenticator, true},
                                    CheckResult{ReplyCheck::kRoundTrip, true},
                                    CheckResult{ReplyCheck::kReferenceFilter, true},
                                    CheckResult{ReplyCheck::kStratum, true},
                                    CheckResult{ReplyCheck::kUnsynchronised, true},
                                    CheckResult{ReplyCheck::kUpperLimit, true},
                                    CheckResult{ReplyCheck::kMinimumCorrection, true}));
  // The delay is (t4 - t1) - (t3 - t2) = 20 ms, and the offset is ((t2 - t1) + (t3 - t4)) / 2 =
  // (2510 + 2490) / 2 = 2500 ms. The new time t5 is t3 plus half the delay, t1 + 2520 ms, and the
  // correction t5 - t4 is 2500 ms.
  EXPECT_NEAR(v.delayMs, 20, 1e-3);
  EXPECT_NEAR(v.offsetMs, 2500, 1e-3);
  EXPECT_NEAR(v.correction, 2.5, 1e-6);
  EXPECT_EQ(v.delayNs, 20 * kNsPerMs);
  EXPECT_EQ(v.offsetNs, 2500 * kNsPerMs);
  EXPECT_EQ(v.correctionNs, 2500 * kNsPerMs);
  EXPECT_EQ(v.t5Ns - Judged().exchange.t1Ns, 2520 * kNsPerMs);
  // referenceMatch stays false for the baseline's "GPS " while the filter is off.
  EXPECT_FALSE(v.referenceMatch);
}

struct CheckCase {
  const char* name;
  std::function<void(Judged&)> change;
  // An empty refusedBy means the reply is accepted; applies is compared only in that case, because
  // a refused reply is expected never to apply.
  std::optional<ReplyCheck> refusedBy;  // none: accepted
  bool applies = true;                  // for an accepted reply
};

// gtest prints a parameter through this overload, so a failure shows the case name rather than raw
// bytes.
void PrintTo(const CheckCase& c, std::ostream* os) {
  *os << c.name;
}

class EachCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(EachCheck, FailsOrPassesAtItsEdge) {
  const CheckCase& c = GetParam();
  Judged j;
  c.change(j);
  const Verdict v = j.verdict();
  EXPECT_EQ(v.refusedBy, c.refusedBy);
  // Checks stop at the one that refused, so the last recorded result must be that check with
  // false.
  if (c.refusedBy) {
    // The judgement ends at the check that refused.
    ASSERT_FALSE(v.checks.empty());
    EXPECT_EQ(v.checks.back(), (CheckResult{*c.refusedBy, false}));
    EXPECT_FALSE(v.applies);
  } else {
    EXPECT_EQ(v.applies, c.applies);
  }
}

// The round-trip limit under the default limits is 777 ms: exactly 777 ms is refused, one
// nanosecond less passes, and a negative round trip is measured by its size.
INSTANTIATE_TEST_SUITE_P(
    Table, EachCheck,
    ::testing::Values(
        CheckCase{"authenticator refused", [](Judged& j) { j.reply.auth.accepted = false; },
                  ReplyCheck::kAuthenticator},
        CheckCase{"round trip a nanosecond below 777 ms passes",
                  [](Judged& j) { j.exchange.roundTripNs = 777 * kNsPerMs - 1; }, std::nullopt},
        CheckCase{"round trip of 777 ms is refused",
                  [](Judged& j) { j.exchange.roundTripNs = 777 * kNsPerMs; },
                  ReplyCheck::kRoundTrip},
        CheckCase{"a negative round trip counts by its size",
                  [](Judged& j) { j.exchange.roundTripNs = -777 * kNsPerMs; },
                  ReplyCheck::kRoundTrip},
        CheckCase{"filter on, not a maker's server",
                  [](Judged& j) { j.limits.onlyMakersServers = true; },
                  ReplyCheck::kReferenceFilter},
        CheckCase{"filter on, a maker's server",
                  [](Judged& j) {
                    // With onlyMakersServers set, only the reference text "BRHM" passes, and the
                    // comparison is case-sensitive.
                    j.limits.onlyMakersServers = true;
                    j.reply.referenceText = "BRHM";
                  },
                  std::nullopt},
        CheckCase{"the filter is case-sensitive",
                  [](Judged& j) {
                    j.limits.onlyMakersServers = true;
                    j.reply.referenceText = "brhm";
                  },
                  ReplyCheck::kReferenceFilter},
        CheckCase{"stratum 0 is a kiss-o'-death", [](Judged& j) { j.reply.header.stratum = 0; },
                  ReplyCheck::kStratum},
        CheckCase{"stratum at the maximum passes",
                  [](Judged& j) {
                    // maxStratum is inclusive, so 4 passes under a maximum of 4 and 5 is refused;
                    // stratum 0 is refused even under the defaults.
                    j.reply.header.stratum = 4;
                    j.limits.maxStratum = 4;
                  },
                  std::nullopt},
        CheckCase{"stratum above the maximum",
                  [](Judged& j) {
                    j.reply.header.stratum = 5;
                    j.limits.maxStratum = 4;
                  },
                  ReplyCheck::kStratum},
        CheckCase{"leap indicator 1 passes", [](Judged& j) { j.reply.header.leapIndicator = 1; },
                  std::nullopt},
        CheckCase{"leap indicator 2 passes", [](Judged& j) { j.reply.header.leapIndicator = 2; },
                  std::nullopt},
        CheckCase{"leap indicator 3", [](Judged& j) { j.reply.header.leapIndicator = 3; },
                  ReplyCheck::kUnsynchronised},
        CheckCase{"zero receive time", [](Judged& j) { j.reply.receiveZero = true; },
                  ReplyCheck::kUnsynchronised},
        CheckCase{"zero transmit time", [](Judged& j) { j.reply.transmitZero = true; },
                  ReplyCheck::kUnsynchronised},
        CheckCase{"a new time before the release",
                  [](Judged& j) { j.limits.trustedFrom = j.verdict().t5 + 1 / kMsPerDay; },
                  ReplyCheck::kUnsynchronised},
        CheckCase{"a new time at the end of the span",
                  [](Judged& j) { j.limits.trustedUntil = j.verdict().t5; },
                  ReplyCheck::kUnsynchronised},
        CheckCase{"a correction of exactly the maximum",
                  [](Judged& j) {
                    // A correction equal to maxCorrectionSeconds is refused and one a millisecond
                    // less passes, so the upper limit is exclusive.
                    j.limits.maxCorrectionSeconds = 60;
                    j.serverAhead(60);
                  },
                  ReplyCheck::kUpperLimit},
        CheckCase{"a correction a millisecond below the maximum",
                  [](Judged& j) {
                    j.limits.maxCorrectionSeconds = 60;
                    j.serverAhead(59.999);
                  },
                  std::nullopt},
        CheckCase{"a new time the maximum away from the clock now",
                  [](Judged& j) {
                    j.limits.maxCorrectionSeconds = 60;
                    // Here the correction stays 2.5 s, but t5 lies 60 s after the clock now, and
                    // that alone is refused: the limit also applies to the distance from
                    // clockNowNs.
                    j.exchange.clockNowNs = j.verdict().t5Ns - 60 * kNsPerSecond;
                  },
                  ReplyCheck::kUpperLimit},
        CheckCase{"no maximum: an hour passes", [](Judged& j) { j.serverAhead(3600); },
                  std::nullopt},
        CheckCase{"a correction of the minimum applies",
                  [](Judged& j) {
                    // A correction equal to minimumCorrection applies, and 0.3 s under a minimum
                    // of 0.5 s is accepted but not applied; a minimum of 0 applies even a zero
                    // correction.
                    j.limits.minimumCorrection = 0.5;
                    j.serverAhead(0.5);
                  },
                  std::nullopt, true},
        CheckCase{"below the minimum: accepted, nothing to apply",
                  [](Judged& j) {
                    j.limits.minimumCorrection = 0.5;
                    j.serverAhead(0.3);
                  },
                  std::nullopt, false},
        CheckCase{"a minimum of 0 applies even no correction",
                  [](Judged& j) {
                    j.limits.minimumCorrection = 0;
                    j.serverAhead(0);
                  },
                  std::nullopt, true}));

// Two faults at once: the one whose check comes first decides.
struct OrderCase {
  const char* name;
  std::function<void(Judged&)> change;
  ReplyCheck refusedBy;
};

void PrintTo(const OrderCase& c, std::ostream* os) {
  *os << c.name;
}

class CheckOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(CheckOrder, TheEarlierCheckDecides) {
  Judged j;
  GetParam().change(j);
  EXPECT_EQ(j.verdict().refusedBy, GetParam().refusedBy);
}

INSTANTIATE_TEST_SUITE_P(Table, CheckOrder,
                         ::testing::Values(OrderCase{"authenticator before round trip",
                                                     [](Judged& j) {
                                                       // 900 ms exceeds the 777 ms round-trip limit, so
                                                       // each pair breaks two checks and the earlier check
                                                       // must be the one reported.
                                                       j.reply.auth.accepted = false;
                                                       j.exchange.roundTripNs = 900 * kNsPerMs;
                                                     },
                                                     ReplyCheck::kAuthenticator},
                                           OrderCase{"round trip before filter",
                                                     [](Judged& j) {
                                                       j.exchange.roundTripNs = 900 * kNsPerMs;
                                                       j.limits.onlyMakersServers = true;
                                                     },
                                                     ReplyCheck::kRoundTrip},
                                           OrderCase{"filter before stratum",
                                                     [](Judged& j) {
                                                       j.limits.onlyMakersServers = true;
                                                       j.reply.header.stratum = 0;
                                                     },
                                                     ReplyCheck::kReferenceFilter},
                                           OrderCase{"stratum before leap indicator",
                                                     [](Judged& j) {
                                                       j.reply.header.stratum = 0;
                                                       j.reply.header.leapIndicator = 3;
                                                     },
                                                     ReplyCheck::kStratum},
                                           OrderCase{"unsynchronised before the upper limit",
                                                     [](Judged& j) {
                                                       j.reply.header.leapIndicator = 3;
                                                       j.limits.maxCorrectionSeconds = 1;
                                                     },
                                                     ReplyCheck::kUnsynchronised}));

TEST(ReplyJudgement, AChangedTimeBaseMovesTheCorrectionButNotTheNewTime) {
  Judged j;
  const Verdict before = j.verdict();
  // Moving the base an hour later lowers the correction by 3600 s, while t5, reckoned from the
  // exchange and reply times alone, stays put.
  j.exchange.correctFromNs = j.exchange.t4Ns + 3600 * kNsPerSecond;  // read again, an hour on
  const Verdict after = j.verdict();
  EXPECT_DOUBLE_EQ(after.t5, before.t5);
  EXPECT_NEAR(after.correction, before.correction - 3600, 1e-6);
}

// Loopback figures: a round trip of 187.654 us and a server 37.021 us ahead, which calendar days
// could not carry. The offset, delay and correction come out to the nanosecond.
TEST(ReplyJudgement, TheExchangeIsReckonedToTheNanosecond) {
  Judged j;
  // The 53 ms and 123456 ns put t1 off whole milliseconds, so any pass through calendar days would
  // lose digits.
  const int64_t t1 = NsFromCalendar(CalendarFromDateTime({2026, 12, 12, 12, 0, 0, 53})) + 123456;
  j.exchange.t1Ns = t1;
  j.exchange.roundTripNs = 187654;
  j.exchange.t4Ns = ArrivalFromRoundTrip(t1, j.exchange.roundTripNs);
  j.exchange.correctFromNs = j.exchange.t4Ns;
  j.exchange.clockNowNs = j.exchange.t4Ns;
  // The server takes 12.5 us between receive and transmit.
  j.reply.t2Ns = t1 + 80000 + 37021;
  j.reply.t3Ns = j.reply.t2Ns + 12500;
  j.limits.minimumCorrection = 0;
  const Verdict v = j.verdict();
  EXPECT_TRUE(v.accepted());
  // The delay is the round trip less the server's 12500 ns, which is 175154 ns.
  EXPECT_EQ(v.delayNs, 187654 - 12500);
  EXPECT_EQ(v.offsetNs, (80000 + 37021 + (80000 + 37021 + 12500 - 187654)) / 2);
  EXPECT_EQ(v.correctionNs, v.t5Ns - j.exchange.t4Ns);
  // The new time is the transmit time plus half the delay, 87577 ns later.
  EXPECT_EQ(v.t5Ns, j.reply.t3Ns + (187654 - 12500) / 2);
  EXPECT_DOUBLE_EQ(v.offsetMs, static_cast<double>(v.offsetNs) / 1e6);
}

}  // namespace
}  // namespace tikla
