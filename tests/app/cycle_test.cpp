// The request cycle on virtual time: when requests go out, to which server, and how the cycle
// moves on, retries and stops.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/app/simulation.h"

namespace tikla::sim {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::Field;

constexpr const char* kShowAll = "[GENERAL]\r\nSHOW=1\r\n";

std::string Address(const Datagram& d) {
  const uint32_t a = d.to.address;
  return std::to_string(a >> 24) + "." + std::to_string(a >> 16 & 255) + "." +
         std::to_string(a >> 8 & 255) + "." + std::to_string(a & 255);
}

std::vector<std::string> Addresses(const std::vector<Datagram>& requests) {
  std::vector<std::string> result;
  for (const auto& r : requests) result.push_back(Address(r));
  return result;
}

class CycleTest : public ::testing::Test {
 protected:
  Simulation sim;
};

TEST_F(CycleTest, AtInterval60EachRequestFollowsThePreviousBy59940MsPlusThePause) {
  sim.setRows({{"Office", "10.0.0.5", true}});
  sim.serve("10.0.0.5");
  sim.start();  // sends the first request, at 53 ms
  sim.run(119000);

  const auto requests = sim.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The banner's three lines take a millisecond each, then the 50 ms pause before opening.
  EXPECT_EQ(requests[0].timeMs, 3 + 50);
  EXPECT_EQ(requests[1].timeMs - requests[0].timeMs, 59940 + 50);
  EXPECT_EQ(sim.countLines("T5="), 2);
  // The next request is due 59.94 s after the last send: 12:01:00.043 + 59.940 s.
  EXPECT_EQ(sim.w.poNext.caption(), "Next sync: 12.12.2026 12:01:59");
  EXPECT_EQ(sim.form->tiInterval().interval(), 59940u);
}

TEST_F(CycleTest, NothingCheckedStopsWithAFatalErrorAndTimeRequestStartsAgain) {
  sim.setRows({{"A", "10.0.0.5", false}, {"B", "10.0.0.6", false}});
  sim.serve("10.0.0.6");
  sim.start();

  sim.run(3000);
  EXPECT_FALSE(sim.logHas("FATAL ERROR"));
  sim.run(10);
  EXPECT_THAT(sim.logFrom(3), ElementsAre("FATAL ERROR", "**NO MORE REQUESTS**"));
  ASSERT_EQ(sim.events.reports.size(), 1u);
  EXPECT_EQ(sim.events.reports[0].index, kEventNoServers);
  EXPECT_EQ(sim.events.reports[0].atMs, 3 + 3001);  // activation came after the banner
  EXPECT_FALSE(sim.form->tiInterval().enabled());
  EXPECT_FALSE(sim.form->tiTimeout().enabled());
  EXPECT_TRUE(sim.requests().empty());

  sim.run(60000);
  EXPECT_TRUE(sim.requests().empty());
  EXPECT_EQ(sim.countLines("FATAL ERROR"), 1);

  sim.w.clbLocation.toggleCheck(1);
  sim.w.buSend.click();
  sim.run(1000);
  EXPECT_THAT(Addresses(sim.requests()), ElementsAre("10.0.0.6"));
  EXPECT_EQ(sim.countLines("T5="), 1);
  EXPECT_TRUE(sim.form->tiInterval().enabled());
}

struct LeaveStopCase {
  const char* name;
  bool onLocations;  // the operator clicks the row in clbLocation, else in lbServer
  friend std::ostream& operator<<(std::ostream& os, const LeaveStopCase& c) { return os << c.name; }
};

class LeaveFatalStopTest : public CycleTest, public ::testing::WithParamInterface<LeaveStopCase> {};

// After the fatal stop the operator checks a row, clicks it and asks for the time. Even when that
// server cannot be opened, the new round counts its own failures: it times out and moves on
// instead of stopping again at once.
TEST_P(LeaveFatalStopTest, ClickingARowGivesTheNextTimeRequestANewRound) {
  sim.settings(kShowAll);
  sim.setRows({{"A", "no.such.host", false}, {"B", "10.0.0.6", false}});
  sim.net.failHost("no.such.host", wsa::kHostNotFound);
  sim.serve("10.0.0.6").answers = false;
  sim.start();
  sim.run(3100);
  ASSERT_EQ(sim.countLines("**NO MORE REQUESTS**"), 1);

  sim.w.clbLocation.toggleCheck(0);
  sim.w.clbLocation.toggleCheck(1);
  if (GetParam().onLocations) {
    sim.w.clbLocation.clickRow(0);
  } else {
    sim.w.lbServer.clickRow(0);
  }
  EXPECT_EQ(sim.form->FailCount, 0);
  sim.w.buSend.click();
  sim.run(3100);
  EXPECT_EQ(sim.countLines("**NO MORE REQUESTS**"), 1);
  EXPECT_TRUE(sim.logHas("Timeout A[no.such.host]"));
  EXPECT_THAT(Addresses(sim.requests()), ElementsAre("10.0.0.6"));
}

INSTANTIATE_TEST_SUITE_P(Lists, LeaveFatalStopTest,
                         ::testing::Values(LeaveStopCase{"Locations", true},
                                           LeaveStopCase{"Servers", false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(CycleTest, AnEmptyListStopsLikeAListWithNothingChecked) {
  sim.setRows({});
  sim.start();
  sim.run(3001);
  EXPECT_THAT(sim.logFrom(3), ElementsAre("FATAL ERROR", "**NO MORE REQUESTS**"));
  ASSERT_EQ(sim.events.reports.size(), 1u);
  EXPECT_EQ(sim.events.reports[0].label, " []");
}

// A silent server is not hammered: each round of the checked servers that brings no reply makes
// the next one wait, 3 s and then twice as long each time, never longer than the interval.
TEST_F(CycleTest, OneSilentCheckedRowIsAskedAgainAfterAWaitThatDoublesUpToTheInterval) {
  sim.settings("[GENERAL]\r\nINTERVAL=30\r\n");
  sim.setRows({{"A", "10.0.0.5", false}, {"B", "10.0.0.6", true}, {"C", "10.0.0.7", false}});
  sim.serve("10.0.0.6").answers = false;
  sim.start();
  sim.run(200000);
  const auto requests = sim.requests();
  EXPECT_THAT(Addresses(requests), Each(std::string("10.0.0.6")));
  std::vector<int64_t> gaps;
  for (size_t i = 1; i < 7; ++i) gaps.push_back(requests.at(i).timeMs - requests[i - 1].timeMs);
  // Each gap: the time-out, the 50 ms pause of the selection, the wait, the pause of the opening.
  EXPECT_THAT(gaps,
              ElementsAre(3001 + 50 + 3000 + 50, 3001 + 50 + 6000 + 50, 3001 + 50 + 12000 + 50,
                          3001 + 50 + 24000 + 50, 3001 + 50 + 29970 + 50, 3001 + 50 + 29970 + 50));
}

TEST_F(CycleTest, AtInterval600OneDeadServerGetsFewerThanTenRequestsInTenMinutes) {
  sim.settings("[GENERAL]\r\nINTERVAL=600\r\n");
  sim.setRows({{"A", "10.0.0.5", true}});
  sim.serve("10.0.0.5").answers = false;
  sim.start();
  sim.run(600000);
  EXPECT_LE(sim.requests().size(), 10u);
  EXPECT_GE(sim.requests().size(), 5u);  // it is still asked
}

struct BackOffResetCase {
  const char* name;
  std::function<void(Simulation&, TimeServer&)> reset;
};

class BackOffResetTest : public CycleTest,
                         public ::testing::WithParamInterface<BackOffResetCase> {};

// After the reset the next silent round waits 3 s again, not twice the last wait.
TEST_P(BackOffResetTest, TheWaitStartsAgainAtThreeSeconds) {
  sim.settings("[GENERAL]\r\nINTERVAL=600\r\n");
  sim.setRows({{"A", "10.0.0.5", true}});
  TimeServer& server = sim.serve("10.0.0.5");
  server.answers = false;
  sim.start();
  ASSERT_TRUE(sim.runTimeouts(4));  // the waits reached 24 s
  GetParam().reset(sim, server);
  server.answers = false;
  ASSERT_TRUE(sim.runTimeouts(1));
  const int64_t timedOut = sim.requests().back().timeMs;
  sim.run(3001 + 50 + 3000 + 50 + 10);
  EXPECT_EQ(sim.requests().back().timeMs - timedOut, 3001 + 50 + 3000 + 50);
}

INSTANTIATE_TEST_SUITE_P(
    Resets, BackOffResetTest,
    ::testing::Values(
        BackOffResetCase{"TimeRequest", [](Simulation& s, TimeServer&) { s.w.buSend.click(); }},
        BackOffResetCase{"RowClick",
                         [](Simulation& s, TimeServer&) { s.w.clbLocation.clickRow(0); }},
        BackOffResetCase{"AcceptedReply",
                         [](Simulation& s, TimeServer& server) {
                           server.answers = true;
                           ASSERT_TRUE(s.runUntilLine("T5=", 120000));
                         }}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(CycleTest, AnUnansweredRequestTimesOutAndTheNextRowIsOpened) {
  sim.settings(kShowAll);
  sim.setRows({{"A", "10.0.0.5", true}, {"B", "10.0.0.6", true}});
  sim.serve("10.0.0.5").answers = false;
  sim.serve("10.0.0.6").answers = false;
  sim.start();

  // start() has sent the first request (at 53 ms); its time-out ticks 3001 ms later.
  sim.run(2990);
  EXPECT_THAT(sim.logFrom(3), ElementsAre("**Connect to  A[10.0.0.5]", "Request 1 A[10.0.0.5]"));
  sim.run(100);
  EXPECT_THAT(sim.logFrom(3), ElementsAre("**Connect to  A[10.0.0.5]", "Request 1 A[10.0.0.5]",
                                          "Timeout A[10.0.0.5]", "**Connect to  B[10.0.0.6]",
                                          "Request 2 B[10.0.0.6]"));
  const auto requests = sim.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].timeMs, requests[0].timeMs + 3001 + 50);
  EXPECT_EQ(sim.form->TimeoutCount, 1);
  EXPECT_EQ(sim.form->FailCount, 0);  // the next opening succeeded
}

TEST_F(CycleTest, TheThirdTimeoutInARowIsReportedAndEveryOneAfterIt) {
  sim.setRows({{"A", "10.0.0.5", true}, {"B", "10.0.0.6", true}});
  sim.serve("10.0.0.5").answers = false;
  sim.serve("10.0.0.6").answers = false;
  sim.start();
  ASSERT_TRUE(sim.runTimeouts(4));
  const auto& reports = sim.events.reports;
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].index, kEventTimeout);
  EXPECT_EQ(reports[0].label, " A[10.0.0.5]");  // the third time-out was A's second
  EXPECT_EQ(reports[1].label, " B[10.0.0.6]");
}

class ShortIntervalTest : public CycleTest, public ::testing::WithParamInterface<int> {};

// Periods of 999 and 1998 ms re-open the unanswered server before the time-out can move on.
TEST_P(ShortIntervalTest, AnUnansweredServerIsAskedAgainAndTheCycleNeverMovesOn) {
  sim.settings("[GENERAL]\r\nINTERVAL=" + std::to_string(GetParam()) + "\r\n");
  sim.setRows({{"A", "10.0.0.5", true}, {"B", "10.0.0.6", true}});
  sim.serve("10.0.0.5").answers = false;
  sim.serve("10.0.0.6");
  sim.start();
  sim.run(30000);
  EXPECT_THAT(Addresses(sim.requests()), Each(std::string("10.0.0.5")));
  EXPECT_GE(sim.requests().size(), static_cast<size_t>(30000 / (GetParam() * 999 + 50)));
  EXPECT_EQ(sim.form->TimeoutCount, 0);
}

INSTANTIATE_TEST_SUITE_P(Seconds, ShortIntervalTest, ::testing::Values(1, 2));

TEST_F(CycleTest, AFailCountOneBelowTheStopStopsOnlyAfterTheNextFailedOpening) {
  sim.settings(kShowAll);
  sim.setRows({{"A", "10.0.0.5", true}, {"B", "no.such.host", true}});
  sim.serve("10.0.0.5").answers = false;
  sim.start();
  sim.run(100);
  sim.form->FailCount = 99998;

  sim.run(3051 - 100 + 60);  // the time-out tick at 3051 opens B, which fails to resolve
  EXPECT_EQ(sim.form->FailCount, 100000);
  EXPECT_TRUE(sim.logHas("Network error B[no.such.host]"));
  EXPECT_FALSE(sim.logHas("FATAL ERROR"));

  sim.run(3001);
  EXPECT_TRUE(sim.logHas("FATAL ERROR"));
  EXPECT_FALSE(sim.form->tiInterval().enabled());
  EXPECT_FALSE(sim.form->tiTimeout().enabled());
}

TEST_F(CycleTest, ChangingTheIntervalWhileWaitingArmsATimeoutThatMovesOn) {
  sim.settings(kShowAll);
  sim.setRows({{"A", "10.0.0.5", true}, {"B", "10.0.0.6", true}});
  sim.serve("10.0.0.5");
  sim.serve("10.0.0.6");
  sim.start();
  sim.run(1000);
  ASSERT_EQ(sim.countLines("T5="), 1);
  ASSERT_FALSE(sim.form->tiTimeout().enabled());

  sim.w.seInterval.enter("30");
  EXPECT_TRUE(sim.form->tiTimeout().enabled());
  EXPECT_EQ(sim.form->tiInterval().interval(), 30u * 999u);
  sim.run(3000);
  EXPECT_FALSE(sim.logHas("Timeout A[10.0.0.5]"));
  sim.run(100);
  EXPECT_TRUE(sim.logHas("Timeout A[10.0.0.5]"));
  EXPECT_THAT(Addresses(sim.requests()), ElementsAre("10.0.0.5", "10.0.0.6"));
}

TEST_F(CycleTest, TimeRequestWhileARequestIsOutstandingSendsASecondOneOnTheSameEndpoint) {
  sim.settings(kShowAll);
  sim.setRows({{"A", "10.0.0.5", true}, {"B", "10.0.0.6", true}});
  sim.serve("10.0.0.5").answers = false;
  sim.start();
  sim.run(500);
  sim.w.buSend.click();

  const auto requests = sim.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].from, requests[1].from);
  EXPECT_TRUE(sim.logHas("Request 2 A[10.0.0.5]"));
  // The time-out counts from the second request.
  sim.run(3000);
  EXPECT_FALSE(sim.logHas("Timeout A[10.0.0.5]"));
  sim.run(10);
  EXPECT_TRUE(sim.logHas("Timeout A[10.0.0.5]"));
}

struct RetryCase {
  int interval;
  int64_t retryMs;
};

class RetryPeriodTest : public CycleTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(RetryPeriodTest, ARefusedReplyOpensTheNextRowAfterTheRetryPeriod) {
  const auto [interval, retryMs] = GetParam();
  sim.settings("[GENERAL]\r\nINTERVAL=" + std::to_string(interval) + "\r\n");
  sim.setRows({{"A", "10.0.0.5", true}, {"B", "10.0.0.6", true}});
  sim.serve("10.0.0.5").leapIndicator = 3;
  sim.serve("10.0.0.6");
  sim.start();
  sim.run(200);
  ASSERT_TRUE(sim.logHas("**Server is unsynchronized**"));
  EXPECT_EQ(sim.form->tiInterval().interval(), static_cast<uint32_t>(retryMs));

  sim.run(retryMs + 200);
  const auto requests = sim.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(Address(requests[1]), "10.0.0.6");
  // After the 20 ms round trip, the refusal's line (1 ms) and the pause of the selection that
  // makes B current (50 ms), the period runs; then the pause before opening B.
  EXPECT_EQ(requests[1].timeMs, requests[0].timeMs + 20 + 1 + 50 + retryMs + 50);
  // The request sent then restores the normal period.
  EXPECT_EQ(sim.form->tiInterval().interval(), static_cast<uint32_t>(interval * 999));
}

INSTANTIATE_TEST_SUITE_P(Intervals, RetryPeriodTest,
                         ::testing::Values(RetryCase{10, 10000}, RetryCase{29, 29000},
                                           RetryCase{30, 30345}, RetryCase{60, 30345},
                                           RetryCase{600, 30345}));

TEST_F(CycleTest, AReplyArrivingAfterTheTimeoutMovedOnIsLost) {
  sim.settings(kShowAll);
  sim.setRows({{"A", "10.0.0.5", true}, {"B", "10.0.0.6", true}});
  sim.serve("10.0.0.5").delayMs = 3500;
  sim.serve("10.0.0.6");
  sim.start();
  sim.run(10000);
  EXPECT_EQ(sim.countLines("T5="), 1);
  EXPECT_EQ(sim.countLines("Unmatched reply ignored"), 0);
  EXPECT_TRUE(sim.logHas("Timeout A[10.0.0.5]"));
  EXPECT_EQ(sim.form->ReplyCount, 1);
}

TEST_F(CycleTest, ADayOfPollingAtInterval1EndsWithNoLeakedSocketAndNoStrayTimer) {
  sim.settings("[GENERAL]\r\nINTERVAL=1\r\n");
  sim.setRows({{"A", "10.0.0.5", true}, {"B", "10.0.0.6", true}});
  TimeServer& a = sim.serve("10.0.0.5");
  a.offsetMs = 30;
  sim.serve("10.0.0.6").answers = false;
  sim.start();
  sim.run(24LL * 3600 * 1000);

  // About one request a second plus the pause before each, all to A, every one answered.
  EXPECT_GT(a.requests, 80000);
  EXPECT_EQ(sim.form->ReplyCount, a.requests);
  EXPECT_EQ(sim.form->TimeoutCount, 0);
  EXPECT_EQ(static_cast<int>(sim.clock.sets().size()), a.requests);
  EXPECT_LE(sim.w.Memo1.rowCount(), TfoMain::kMaxLogRows);

  sim.form->FormClose();
  sim.form->FormDestroy();
  EXPECT_EQ(sim.net.openSockets(), 0);
  EXPECT_EQ(sim.loop.enabledTimerCount(), 0);
}

// In the tray for an hour at INTERVAL=60 the program wakes for its requests, not in between: no
// timer ticks that has nothing to do.
TEST(CycleIdleTest, AnHourAtIntervalSixtyWakesOnlyForItsRequests) {
  Simulation sim;
  sim.settings("[GENERAL]\r\nINTERVAL=60\r\n");
  sim.setRows({{"A", "10.0.0.5", true}});
  TimeServer& a = sim.serve("10.0.0.5");
  a.offsetMs = 30;
  sim.start();
  const int64_t eventsAtStart = sim.loop.eventsRun();
  sim.run(3600 * 1000);
  ASSERT_EQ(a.requests, 61);  // at 0 and then every 59.99 s or so
  EXPECT_EQ(static_cast<int>(sim.clock.sets().size()), a.requests);
  EXPECT_LE(sim.loop.eventsRun() - eventsAtStart, 10 * a.requests);
}

}  // namespace
}  // namespace tikla::sim
