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

constexpr double kSecond = 1 / kSecondsPerDay;
constexpr double kMs = 1 / kMsPerDay;

// One exchange to judge: a sound reply from a stratum-1 server 2.5 s ahead, 20 ms round trip,
// under the default limits. A case changes what it is about.
struct Judged {
  NtpReply reply;
  Exchange exchange;
  ReplyLimits limits;

  Judged() {
    const double t1 = CalendarFromDateTime({2026, 12, 12, 12, 0, 0, 0});
    reply.header.leapIndicator = 0;
    reply.header.version = 3;
    reply.header.mode = 4;
    reply.header.stratum = 1;
    reply.referenceText = "GPS ";
    reply.auth.accepted = true;
    reply.t0 = t1 - 64 * kSecond;
    reply.t2 = t1 + 10 * kMs + 2.5 * kSecond;
    reply.t3 = reply.t2;
    exchange.t1 = t1;
    exchange.roundTripMs = 20;
    exchange.t4 = ArrivalFromRoundTrip(t1, 20);
    exchange.correctFrom = exchange.t4;
    exchange.clockNow = exchange.t4;
    limits.trustedFrom = CalendarFromDateTime(kReleaseDate);
    limits.trustedUntil = CalendarFromDateTime(kNtpTimestampEnd);
  }
  // Moves the server's times by `seconds`: the correction follows.
  void serverAhead(double seconds) {
    reply.t2 += (seconds - 2.5) * kSecond;
    reply.t3 = reply.t2;
  }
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
  EXPECT_NEAR(v.delayMs, 20, 1e-3);
  EXPECT_NEAR(v.offsetMs, 2500, 1e-3);
  EXPECT_NEAR(v.correction, 2.5, 1e-6);
  EXPECT_NEAR((v.t5 - Judged().exchange.t1) * kMsPerDay, 2520, 1e-3);
  EXPECT_FALSE(v.referenceMatch);
}

struct CheckCase {
  const char* name;
  std::function<void(Judged&)> change;
  std::optional<ReplyCheck> refusedBy;  // none: accepted
  bool applies = true;                  // for an accepted reply
};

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
  if (c.refusedBy) {
    // The judgement ends at the check that refused.
    ASSERT_FALSE(v.checks.empty());
    EXPECT_EQ(v.checks.back(), (CheckResult{*c.refusedBy, false}));
    EXPECT_FALSE(v.applies);
  } else {
    EXPECT_EQ(v.applies, c.applies);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, EachCheck,
    ::testing::Values(
        CheckCase{"authenticator refused", [](Judged& j) { j.reply.auth.accepted = false; },
                  ReplyCheck::kAuthenticator},
        CheckCase{"round trip of 776 ms passes", [](Judged& j) { j.exchange.roundTripMs = 776; },
                  std::nullopt},
        CheckCase{"round trip of 777 ms is refused",
                  [](Judged& j) { j.exchange.roundTripMs = 777; }, ReplyCheck::kRoundTrip},
        CheckCase{"a negative round trip counts by its size",
                  [](Judged& j) { j.exchange.roundTripMs = -777; }, ReplyCheck::kRoundTrip},
        CheckCase{"filter on, not a maker's server",
                  [](Judged& j) { j.limits.onlyMakersServers = true; },
                  ReplyCheck::kReferenceFilter},
        CheckCase{"filter on, a maker's server",
                  [](Judged& j) {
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
                  [](Judged& j) { j.limits.trustedFrom = j.verdict().t5 + kMs; },
                  ReplyCheck::kUnsynchronised},
        CheckCase{"a new time at the end of the span",
                  [](Judged& j) { j.limits.trustedUntil = j.verdict().t5; },
                  ReplyCheck::kUnsynchronised},
        CheckCase{"a correction of exactly the maximum",
                  [](Judged& j) {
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
                    j.exchange.clockNow = j.verdict().t5 - 60 * kSecond;
                  },
                  ReplyCheck::kUpperLimit},
        CheckCase{"no maximum: an hour passes", [](Judged& j) { j.serverAhead(3600); },
                  std::nullopt},
        CheckCase{"a correction of the minimum applies",
                  [](Judged& j) {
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
                                                       j.reply.auth.accepted = false;
                                                       j.exchange.roundTripMs = 900;
                                                     },
                                                     ReplyCheck::kAuthenticator},
                                           OrderCase{"round trip before filter",
                                                     [](Judged& j) {
                                                       j.exchange.roundTripMs = 900;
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
  j.exchange.correctFrom = j.exchange.t4 + 3600 * kSecond;  // read again, an hour on
  const Verdict after = j.verdict();
  EXPECT_DOUBLE_EQ(after.t5, before.t5);
  EXPECT_NEAR(after.correction, before.correction - 3600, 1e-6);
}

TEST(ReplyJudgement, TheArrivalCountsWholeMillisecondsFromTheSend) {
  const double t1 = CalendarFromDateTime({2026, 12, 12, 12, 0, 0, 53});
  EXPECT_EQ(DateTimeFromCalendar(ArrivalFromRoundTrip(t1, 20)),
            (DateTime{2026, 12, 12, 12, 0, 0, 73}));
}

}  // namespace
}  // namespace tikla
