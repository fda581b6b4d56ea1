// The judgement of replies and the correction of the clock, on virtual time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ntp/calendar.h"
#include "tests/app/simulation.h"

namespace tikla::sim {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class ReplyTest : public ::testing::Test {
 protected:
  // Two checked servers that answer, A first; Show All data on. Extra INI lines go into
  // [GENERAL]. Returns A, to be scripted before sim.start().
  TimeServer& withServer(const std::string& general = "") {
    sim.settings("[GENERAL]\r\nSHOW=1\r\n" + general);
    sim.setRows({{"A", "10.0.0.5", true}, {"B", "10.0.0.6", true}});
    TimeServer& server = sim.serve("10.0.0.5");
    sim.serve("10.0.0.6");
    return server;
  }
  // The one line that begins with `prefix`.
  std::string line(const std::string& prefix) const {
    for (const auto& l : sim.log()) {
      if (l.compare(0, prefix.size(), prefix) == 0) return l;
    }
    return "<no line " + prefix + ">";
  }
  std::vector<int> serverEvents() const {
    std::vector<int> result;
    for (const auto& r : sim.events.reports) {
      if (r.kind == Report::Kind::kServer) result.push_back(r.index);
    }
    return result;
  }
  // The UTC the fake clock was set to, as milliseconds after the simulation's start.
  int64_t setOffsetMs(size_t i) const {
    const auto& set = sim.clock.sets().at(i);
    return std::llround(
               (CalendarFromDateTime(set.time) - CalendarFromDateTime(Simulation::kStart)) *
               kMsPerDay) -
           set.atMs;
  }

  Simulation sim;
};

TEST_F(ReplyTest, AnAcceptedReplyLogsItsHeaderAndInstantsAndSetsTheClockWithin100Ms) {
  TimeServer& server = withServer();
  server.offsetMs = 2500;
  server.referenceId = {'G', 'P', 'S', 0};
  sim.start();
  sim.run(200);

  // Sent at 53 (12:00:00.053), answered 20 ms later by a server 2.5 s ahead whose last
  // synchronisation was 64 s before (the fraction of the reference time carries no rule: zero).
  EXPECT_THAT(sim.logFrom(5),
              ElementsAre("#1, S=GPS , LI=0,VN=3,MD=4, ST=01, PO=06, PR=ec, RD=0000, DI=0000",
                          "T0=12.12.2026 11:58:58.000", "T1=12.12.2026 12:00:00.053",
                          "T2=12.12.2026 12:00:02.563", "T3=12.12.2026 12:00:02.563",
                          "T4=12.12.2026 12:00:00.073, (d= 20.000 ms, t= 2500.000 ms)",
                          "T5=12.12.2026 12:00:02.573 (2.500s) "));
  ASSERT_EQ(sim.clock.sets().size(), 1u);
  EXPECT_EQ(sim.clock.sets()[0].kind, FakeClock::SetKind::kUtc);
  EXPECT_EQ(sim.clock.sets()[0].atMs, 100);  // the next tick of tiNext
  EXPECT_EQ(setOffsetMs(0), 2500);
  EXPECT_EQ(sim.form->PendingCorrection, 0);
  EXPECT_FALSE(sim.form->tiTimeout().enabled());
  EXPECT_NE(sim.form->wsNTP().State(), wsConnected);
  EXPECT_EQ(sim.events.reports.back().kind, Report::Kind::kOk);
}

struct RoundTripCase {
  int64_t delayMs;
  bool accepted;
};

class RoundTripTest : public ReplyTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTripTest, ARoundTripOf777MsOrMoreIsRefused) {
  TimeServer& server = withServer();
  server.delayMs = GetParam().delayMs;
  server.offsetMs = 1000;
  sim.start();
  sim.run(2900);
  EXPECT_EQ(sim.logHas("**Message timeout**"), !GetParam().accepted);
  EXPECT_EQ(sim.countLines("T5="), GetParam().accepted ? 1 : 0);
  EXPECT_EQ(sim.clock.sets().size(), GetParam().accepted ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Delays, RoundTripTest,
                         ::testing::Values(RoundTripCase{776, true}, RoundTripCase{777, false},
                                           RoundTripCase{2000, false}));

TEST_F(ReplyTest, OnlyTheThirdSlowReplyInARowIsReported) {
  sim.settings("[GENERAL]\r\nINTERVAL=5\r\n");
  sim.setRows({{"A", "10.0.0.5", true}});
  sim.serve("10.0.0.5").delayMs = 900;
  sim.start();
  sim.run(2000);
  EXPECT_TRUE(serverEvents().empty());
  EXPECT_EQ(sim.form->TimeoutCount, 1);
  sim.run(6000);
  EXPECT_TRUE(serverEvents().empty());
  sim.run(6000);
  EXPECT_EQ(sim.countLines("**Message timeout**"), 3);
  EXPECT_THAT(serverEvents(), ElementsAre(kEventTimeout));
}

TEST_F(ReplyTest, StratumZeroIsLoggedAndReportedButStillCorrects) {
  TimeServer& server = withServer();
  server.stratum = 0;
  server.offsetMs = 5000;
  sim.start();
  sim.run(200);
  EXPECT_TRUE(sim.logHas("Stratum error (0>16)"));
  EXPECT_THAT(serverEvents(), ElementsAre(kEventStratum));
  EXPECT_EQ(sim.countLines("T5="), 1);
  EXPECT_EQ(sim.clock.sets().size(), 1u);
}

TEST_F(ReplyTest, AStratumAboveTheMaximumIsLoggedWithTheMaximum) {
  TimeServer& server = withServer("STRATUM=3\r\n");
  server.stratum = 4;
  sim.start();
  sim.run(200);
  EXPECT_TRUE(sim.logHas("Stratum error (4>3)"));
  EXPECT_EQ(sim.countLines("T5="), 1);
}

struct LeapCase {
  uint8_t leapIndicator;
  bool accepted;
};

class LeapIndicatorTest : public ReplyTest, public ::testing::WithParamInterface<LeapCase> {};

TEST_P(LeapIndicatorTest, OnlyLeapIndicator3IsRefused) {
  TimeServer& server = withServer();
  server.leapIndicator = GetParam().leapIndicator;
  server.offsetMs = 1000;
  sim.start();
  sim.run(200);
  EXPECT_EQ(sim.countLines("T5="), GetParam().accepted ? 1 : 0);
  if (!GetParam().accepted) {
    EXPECT_TRUE(sim.logHas("**Server is unsynchronized**"));
    EXPECT_THAT(serverEvents(), ElementsAre(kEventSynchronization));
    EXPECT_TRUE(sim.clock.sets().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Indicators, LeapIndicatorTest,
                         ::testing::Values(LeapCase{0, true}, LeapCase{1, true}, LeapCase{2, true},
                                           LeapCase{3, false}));

struct LimitCase {
  std::string general;  // INI lines
  int64_t offsetMs;
  std::string result;  // the end of the result line, or the refusal
  bool clockSet;
};

class CorrectionLimitTest : public ReplyTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(CorrectionLimitTest, TheLimitsDecideWhatIsAppliedAndShown) {
  const LimitCase& c = GetParam();
  withServer(c.general).offsetMs = c.offsetMs;
  sim.start();
  sim.run(200);
  if (c.result.compare(0, 2, "**") == 0) {
    EXPECT_TRUE(sim.logHas(c.result));
    EXPECT_EQ(sim.countLines("T5="), 0);
  } else {
    EXPECT_THAT(line("T5="), ::testing::EndsWith(c.result));
  }
  EXPECT_EQ(sim.clock.sets().size(), c.clockSet ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, CorrectionLimitTest,
    ::testing::Values(
        // The maximum: exactly the limit is refused, just below it passes; 0 means no limit.
        LimitCase{"ERROR=60\r\n", 60000, "**Exceeds upper limit**", false},
        LimitCase{"ERROR=60\r\n", -60000, "**Exceeds upper limit**", false},
        LimitCase{"ERROR=60\r\n", 59999, " (59.999s) ", true},
        LimitCase{"ERROR=0\r\n", 86400000, " (86400.000s) ", true},
        // The minimum, with its 10 microseconds of tolerance.
        LimitCase{"CORRECTION=0.5\r\n", 500, " (0.500s) ", true},
        LimitCase{"CORRECTION=0.5\r\n", -500, " (-0.500s) ", true},
        LimitCase{"CORRECTION=0.5\r\n", 300, " (<0.5s) ", false},
        LimitCase{"CORRECTION=0.01\r\n", 0, " (<0.01s) ", false},
        // 0: judged and shown, never applied.
        LimitCase{"CORRECTION=0\r\n", 2000, " (2.000s) ", false}));

TEST_F(ReplyTest, TheCorrectionIsAppliedWhileTheResultLineIsBeingAdded) {
  // The reply lands at 199 ms, one millisecond before tiNext ticks: the tick runs inside the
  // pause that follows the result line, before the evaluation has finished.
  TimeServer& server = withServer();
  server.delayMs = 146;
  server.offsetMs = 1000;
  size_t setsWhenOkReported = 99;
  sim.events.onReport = [&](const Report& r) {
    if (r.kind == Report::Kind::kOk) setsWhenOkReported = sim.clock.sets().size();
  };
  sim.start();
  sim.run(300);
  ASSERT_EQ(sim.clock.sets().size(), 1u);
  EXPECT_EQ(sim.clock.sets()[0].atMs, 200);
  EXPECT_EQ(setsWhenOkReported, 1u);
  EXPECT_EQ(setOffsetMs(0), 1000);
}

// tiNext runs only from the evaluation that leaves a correction to the tick that consumes it, or
// to the send that discards it; the tick still lands on its 100 ms step.
TEST_F(ReplyTest, TheNextStepTimerRunsOnlyWhileACorrectionWaits) {
  struct Case {
    const char* name;
    int64_t offsetMs;
    bool requestBeforeTheTick;
    bool enabledAfterTheResult;
    size_t sets;
  };
  const Case cases[] = {
      {"a correction to apply", 2500, false, true, 1},
      {"below the minimum correction", 5, false, false, 0},
      {"discarded by the next request", 2500, true, true, 0},
  };
  for (const Case& c : cases) {
    Simulation s;
    s.setRows({{"A", "10.0.0.5", true}});
    TimeServer& server = s.serve("10.0.0.5");
    server.offsetMs = c.offsetMs;
    s.start();
    EXPECT_FALSE(s.form->tiNext().enabled()) << c.name;
    ASSERT_TRUE(s.runUntilLine("T5=", 1000)) << c.name;  // judged at 73 ms
    EXPECT_EQ(s.form->tiNext().enabled(), c.enabledAfterTheResult) << c.name;
    if (c.requestBeforeTheTick) {
      server.answers = false;  // only the discarded correction could set the clock
      s.w.buSend.click();
    }
    s.run(1000);
    ASSERT_EQ(s.clock.sets().size(), c.sets) << c.name;
    if (c.sets > 0) {
      EXPECT_EQ(s.clock.sets()[0].atMs, 100) << c.name;
    }
    EXPECT_FALSE(s.form->tiNext().enabled()) << c.name;
  }
}

TEST_F(ReplyTest, AMakersReferenceWithAZeroFourthByteReadsAsBRHAndABlank) {
  TimeServer& server = withServer("BRHM_ON=1\r\nBRHM=1\r\n");
  server.referenceId = {'B', 'R', 'H', 0};
  sim.start();
  sim.run(200);
  EXPECT_THAT(line("#1"), HasSubstr(", S=BRH , LI=0"));
  EXPECT_TRUE(sim.form->ReferenceMatch);
  EXPECT_EQ(sim.countLines("T5="), 1);
}

TEST_F(ReplyTest, TheFilterRefusesAServerThatIsNotTheMakers) {
  TimeServer& server = withServer("BRHM_ON=1\r\nBRHM=1\r\n");
  server.referenceId = {'G', 'P', 'S', 0};
  sim.start();
  sim.run(200);
  EXPECT_TRUE(sim.logHas("**Server=GPS  is not allowed**"));
  EXPECT_THAT(serverEvents(), ElementsAre(kEventNotBrhm));
  EXPECT_TRUE(sim.clock.sets().empty());
}

TEST_F(ReplyTest, AZeroReferenceTimeIsReportedButTheReplyStillCounts) {
  TimeServer& server = withServer();
  server.zeroReferenceSeconds = true;
  server.offsetMs = 1000;
  sim.start();
  sim.run(200);
  EXPECT_THAT(serverEvents(), ElementsAre(kEventSynchronization));
  EXPECT_EQ(sim.clock.sets().size(), 1u);
}

TEST_F(ReplyTest, ARefusedReplyClosesTheEndpointAndLeavesTheTimeoutOff) {
  withServer().leapIndicator = 3;
  sim.start();
  sim.run(200);
  EXPECT_NE(sim.form->wsNTP().State(), wsConnected);
  EXPECT_FALSE(sim.form->tiTimeout().enabled());
  EXPECT_EQ(sim.form->CurServer, 1);  // the next checked row is current
  EXPECT_EQ(sim.net.openSockets(), 0);
}

// --- Datagrams that are not the answer to the request in flight --------------------------

TEST_F(ReplyTest, AStrayDatagramIsIgnoredAndTheRealReplyStillCounts) {
  TimeServer& server = withServer();
  server.delayMs = 40;
  server.offsetMs = 1000;
  // Someone who guessed the port sends a well-formed reply that echoes nothing of ours.
  TimeServer forger;
  forger.offsetMs = 3600 * 1000;
  forger.echoOriginate = false;
  const uint16_t port = FakeNetwork::kFirstEphemeralPort;
  sim.net.inject({ip("10.0.0.99"), 123}, port, forger.replyTo({}, 0), 60);
  sim.start();
  sim.run(200);

  EXPECT_TRUE(sim.logHas("Unmatched reply ignored A[10.0.0.5]"));
  EXPECT_EQ(sim.countLines("T5="), 1);
  EXPECT_EQ(sim.form->ReplyCount, 1);
  ASSERT_EQ(sim.clock.sets().size(), 1u);
  EXPECT_EQ(setOffsetMs(0), 1000);
}

TEST_F(ReplyTest, AStrayDatagramHandledInsideAPauseDoesNotChangeTheReplyBeingJudged) {
  // The stratum line's pause (at 73 ms) lets a stray datagram in; the evaluation then goes on
  // with the reply it was judging, not with the stray's bytes.
  TimeServer& server = withServer();
  server.stratum = 0;
  server.offsetMs = 1000;
  TimeServer stray;
  stray.echoOriginate = false;
  stray.zeroTransmit = true;
  sim.net.inject({ip("10.0.0.99"), 123}, FakeNetwork::kFirstEphemeralPort, stray.replyTo({}, 0),
                 74);
  sim.start();
  sim.run(200);
  EXPECT_TRUE(sim.logHas("Stratum error (0>16)"));
  EXPECT_TRUE(sim.logHas("Unmatched reply ignored A[10.0.0.5]"));
  EXPECT_FALSE(sim.logHas("**Server is unsynchronized**"));
  EXPECT_EQ(sim.countLines("T5="), 1);
  EXPECT_EQ(sim.clock.sets().size(), 1u);
}

TEST_F(ReplyTest, AFailedReadIsIgnoredInsteadOfSettingTheClockTo2036) {
  // A server that is down: Windows reports the ICMP answer as a failed read (10054).
  TimeServer& server = withServer();
  server.answers = false;
  sim.net.failReceive(FakeNetwork::kFirstEphemeralPort, wsa::kConnReset, 60);
  sim.start();
  sim.run(1000);
  EXPECT_TRUE(sim.logHas("Unmatched reply ignored A[10.0.0.5]"));
  EXPECT_EQ(sim.countLines("T5="), 0);
  EXPECT_TRUE(sim.clock.sets().empty());
  EXPECT_TRUE(sim.form->AwaitingReply);
  // The cycle keeps waiting until its time-out moves on.
  sim.run(2500);
  EXPECT_TRUE(sim.logHas("Timeout A[10.0.0.5]"));
}

TEST_F(ReplyTest, ATruncatedDatagramIsIgnored) {
  TimeServer& server = withServer();
  server.answers = false;
  sim.start();
  sim.run(10);
  // 120 bytes that do echo our transmit time: still not a reply the buffer can hold.
  const auto request = sim.requests().at(0).bytes;
  auto reply = server.replyTo(request, CalendarFromDateTime(sim.clock.utcNow()) + 1.0 / 24);
  reply.resize(120);
  sim.net.inject({ip("10.0.0.5"), 123}, FakeNetwork::kFirstEphemeralPort, reply, sim.loop.now());
  sim.run(100);
  EXPECT_TRUE(sim.logHas("Unmatched reply ignored A[10.0.0.5]"));
  EXPECT_TRUE(sim.clock.sets().empty());
}

TEST_F(ReplyTest, AReplyWithoutTransmitTimeIsRefusedAsUnsynchronized) {
  TimeServer& server = withServer();
  server.zeroTransmit = true;
  sim.start();
  sim.run(200);
  EXPECT_TRUE(sim.logHas("**Server is unsynchronized**"));
  EXPECT_THAT(serverEvents(), ElementsAre(kEventSynchronization));
  EXPECT_TRUE(sim.clock.sets().empty());
}

struct AuthCase {
  std::string name;
  std::optional<AuthKey> serverKey;  // what the server signs with; none: a plain reply
  bool accepted;
  std::string source;  // the header line's S= part
};

class AuthenticationTest : public ReplyTest, public ::testing::WithParamInterface<AuthCase> {};

TEST_P(AuthenticationTest, WithAuthenticationOnOnlyAValidAuthenticatorPasses) {
  const AuthCase& c = GetParam();
  TimeServer& server = withServer("MD5_ON=1\r\nMD5=1\r\n");
  server.signWith = c.serverKey;
  server.offsetMs = 1000;
  sim.start();
  sim.run(200);
  EXPECT_EQ(sim.requests().at(0).bytes.size(), 68u);
  EXPECT_THAT(line("#1"), HasSubstr(c.source));
  EXPECT_EQ(sim.logHas("**Authentication error**"), !c.accepted);
  EXPECT_EQ(sim.clock.sets().size(), c.accepted ? 1u : 0u);
  if (!c.accepted) {
    EXPECT_THAT(serverEvents(), ElementsAre(kEventAuthentication));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, AuthenticationTest,
    ::testing::Values(AuthCase{"Signed", AuthKey{25281, "FJALLROSEKAM"}, true, "S=GPS ,ID=25281,"},
                      AuthCase{"WrongKey", AuthKey{25281, "WRONG"}, false, "S=GPS ,ID=25281,"},
                      AuthCase{"OtherKeyId", AuthKey{7, "FJALLROSEKAM"}, false, "S=GPS ,ID=7,"},
                      AuthCase{"Plain", std::nullopt, false, "S=GPS , LI"}),
    [](const auto& test) { return test.param.name; });

TEST_F(ReplyTest, AFailedClockSetIsLoggedAndReported) {
  withServer().offsetMs = 1000;
  sim.clock.failSets(true);
  sim.start();
  sim.run(200);
  EXPECT_TRUE(sim.logHas("**Time set failed**"));
  EXPECT_EQ(serverEvents().back(), kEventTimeSetFail);
}

TEST_F(ReplyTest, TheRotationReachesRowsBeyond255) {
  std::vector<Simulation::Row> rows;
  for (int i = 0; i < 300; ++i) rows.push_back({"R" + std::to_string(i), "no.such.host", false});
  rows[299] = {"Last", "10.0.0.7", true};
  sim.setRows(rows);
  sim.serve("10.0.0.7");
  sim.start();
  sim.run(200);
  EXPECT_EQ(sim.form->CurServer, 299);
  EXPECT_EQ(sim.countLines("T5="), 1);
}

}  // namespace
}  // namespace tikla::sim
