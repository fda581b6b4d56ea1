// The sync record: what the cycle and the judgement leave as data, over a scripted day.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ntp/calendar.h"
#include "tests/app/simulation.h"

namespace tikla::sim {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::Optional;

std::vector<SyncOutcome> Outcomes(const SyncRecord& record) {
  std::vector<SyncOutcome> result;
  for (const SyncEntry& e : record.entries()) result.push_back(e.outcome);
  return result;
}

double Utc(const DateTime& t) {
  return CalendarFromDateTime(t);
}

TEST(SyncRecordDay, GoodRepliesTimeoutsARefusalAndAStopLeaveTheirEntriesAndState) {
  Simulation sim;
  sim.settings("[GENERAL]\r\nINTERVAL=600\r\n");
  sim.setRows({{"A", "10.0.0.5", true}, {"B", "10.0.0.6", true}});
  TimeServer& a = sim.serve("10.0.0.5");
  TimeServer& b = sim.serve("10.0.0.6");
  a.offsetMs = 2500;
  b.stratum = 0;  // refuses with a kiss-o'-death

  int changes = 0;
  sim.start();
  sim.form->Record().subscribe([&changes](const SyncRecord&, const SyncEntry*) { ++changes; });

  // The first request: A's reply is accepted and its correction applied at the next step.
  sim.run(200);
  const SyncRecord& r = sim.form->Record();
  ASSERT_EQ(r.entries().size(), 1u);
  const SyncEntry& first = r.entries()[0];
  EXPECT_EQ(first.number, 1u);
  EXPECT_EQ(first.server.label(), "A[10.0.0.5]");
  EXPECT_EQ(first.outcome, SyncOutcome::kAccepted);
  EXPECT_DOUBLE_EQ(first.sentUtc, Utc({2026, 12, 12, 12, 0, 0, 53}));
  EXPECT_NEAR(first.correction, 2.5, 1e-6);
  EXPECT_NEAR(first.offsetMs, 2500, 1e-3);
  EXPECT_NEAR(first.roundTripMs, 20, 1e-3);
  EXPECT_EQ(first.stratum, 1);
  EXPECT_EQ(first.reference, "GPS ");
  EXPECT_EQ(first.correctionFate, CorrectionFate::kApplied);
  EXPECT_THAT(r.lastAccepted(), Optional(Field(&SyncEntry::number, 1u)));
  EXPECT_EQ(r.lastAccepted()->correctionFate, CorrectionFate::kApplied);
  EXPECT_FALSE(r.lastFailure());
  EXPECT_GT(changes, 0);  // the correction's fate, at least
  // The next request is due an interval (599.4 s) after the send, on the clock as set.
  ASSERT_TRUE(r.nextRequestUtc());
  EXPECT_NEAR((*r.nextRequestUtc() - Utc({2026, 12, 12, 12, 0, 0, 53})) * kSecondsPerDay,
              599.4 + 2.5, 0.01);

  // A falls silent: its next request times out and B is asked, whose reply is refused; the
  // retry goes back to A, which answers again, a correction below the minimum.
  a.answers = false;
  sim.run(599400 + 3001 + 200);
  a.answers = true;
  a.offsetMs = 5;
  sim.run(30345 + 200);
  EXPECT_THAT(Outcomes(r), ElementsAre(SyncOutcome::kAccepted, SyncOutcome::kTimeout,
                                       SyncOutcome::kRefused, SyncOutcome::kAccepted));
  EXPECT_EQ(r.entries()[1].server.label(), "A[10.0.0.5]");
  EXPECT_FALSE(r.entries()[1].replied);
  EXPECT_EQ(r.entries()[2].server.label(), "B[10.0.0.6]");
  EXPECT_EQ(r.entries()[2].reason, "stratum");
  EXPECT_EQ(r.entries()[2].stratum, 0);
  EXPECT_EQ(r.entries()[3].correctionFate, CorrectionFate::kBelowMinimum);
  EXPECT_THAT(r.lastAccepted(), Optional(Field(&SyncEntry::number, 4u)));
  EXPECT_THAT(r.lastFailure(), Optional(Field(&SyncEntry::number, 3u)));
  EXPECT_EQ(r.consecutiveFailures("A[10.0.0.5]"), 0);
  EXPECT_EQ(r.consecutiveFailures("B[10.0.0.6]"), 1);
  EXPECT_FALSE(r.isStopped());

  // The operator unticks both rows and asks: the cycle stops, and says why.
  sim.w.clbLocation.toggleCheck(0);
  sim.w.clbLocation.toggleCheck(1);
  sim.w.buSend.click();
  sim.run(3100);
  ASSERT_TRUE(sim.logHas("**NO MORE REQUESTS**"));
  EXPECT_TRUE(r.isStopped());
  EXPECT_EQ(r.stopReason(), "no server is checked");
  EXPECT_FALSE(r.nextRequestUtc());
  EXPECT_EQ(r.entries().size(), 4u);  // no request went out

  // Ticking a row and asking again starts the cycle anew.
  sim.w.clbLocation.toggleCheck(0);
  sim.w.buSend.click();
  sim.run(200);
  EXPECT_FALSE(r.isStopped());
  EXPECT_EQ(r.entries().back().outcome, SyncOutcome::kAccepted);
}

TEST(SyncRecordDay, ACorrectionTheClockRefusesIsRecordedAsFailed) {
  Simulation sim;
  sim.setRows({{"A", "10.0.0.5", true}});
  sim.serve("10.0.0.5").offsetMs = 2500;
  sim.clock.failSets(true);
  sim.start();
  sim.run(200);
  ASSERT_TRUE(sim.logHas("**Time set failed**"));
  EXPECT_EQ(sim.form->Record().entries().back().correctionFate, CorrectionFate::kSetFailed);
  EXPECT_EQ(sim.form->Record().lastAccepted()->correctionFate, CorrectionFate::kSetFailed);
}

TEST(SyncRecordDay, ANetworkErrorEndsTheRequestOnceAndItsTimeoutAddsNothing) {
  Simulation sim;
  sim.setRows({{"A", "no.such.host", true}});
  sim.start();
  sim.run(3100 + 3100);  // the time-out, the wait after a silent round, the next try
  const SyncRecord& r = sim.form->Record();
  ASSERT_EQ(r.entries().size(), 2u);  // the first try, and the next one after the time-out
  EXPECT_EQ(r.entries()[0].outcome, SyncOutcome::kNetworkError);
  EXPECT_FALSE(r.entries()[0].reason.empty());
  EXPECT_EQ(r.entries()[0].sentUtc, 0);
  EXPECT_EQ(r.consecutiveFailures("A[no.such.host]"), 2);
}

// The record on its own: bounded, and the fate of a correction reaches the right entry.
TEST(SyncRecord, KeepsTheNewestEntriesUpToItsCapacity) {
  SyncRecord r(3);
  for (int i = 0; i < 5; ++i) {
    r.started({"A", "10.0.0.5"}, i);
    r.timedOut();
  }
  ASSERT_EQ(r.entries().size(), 3u);
  EXPECT_EQ(r.entries().front().number, 3u);
  EXPECT_EQ(r.consecutiveFailures("A[10.0.0.5]"), 5);
}

TEST(SyncRecord, AStartedRequestGivesUpTheOpenOneAndALateFateFindsItsEntry) {
  SyncRecord r;
  std::vector<uint64_t> changed;
  r.subscribe([&changed](const SyncRecord&, const SyncEntry* e) {
    if (e) changed.push_back(e->number);
  });
  r.started({"A", "a"}, 1);
  r.sent(1);
  ReplyFacts facts;
  facts.correction = 2;
  r.accepted(facts, CorrectionFate::kPending);
  r.started({"B", "b"}, 2);
  r.sent(2);
  r.sent(3);  // asked again on the same endpoint: the first request is given up
  r.correctionEnded(CorrectionFate::kDiscarded);
  EXPECT_THAT(Outcomes(r),
              ElementsAre(SyncOutcome::kAccepted, SyncOutcome::kTimeout, SyncOutcome::kOpen));
  EXPECT_EQ(r.entries()[0].correctionFate, CorrectionFate::kDiscarded);
  EXPECT_EQ(r.lastAccepted()->correctionFate, CorrectionFate::kDiscarded);
  EXPECT_EQ(changed.back(), 1u);
  ASSERT_NE(r.open(), nullptr);
  EXPECT_EQ(r.open()->sentUtc, 3);
}

}  // namespace
}  // namespace tikla::sim
