// The judgement of replies and the correction of the clock, on virtual time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "common/release.h"
#include "ntp/calendar.h"
#include "ntp/timestamp.h"
#include "tests/app/simulation.h"

namespace tikla::sim {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class ReplyTest : public ::testing::Test {
 protected:
  // Two checked servers that answer, A first; Show All data on. Extra INI lines go into
  // [GENERAL]. Returns A, to be scripted before sim.start(). Each reply is judged on its own: a
  // large correction is applied without a second opinion unless `general` asks for one.
  TimeServer& withServer(const std::string& general = "") {
    sim.settings("[GENERAL]\r\nSHOW=1\r\nCONFIRM=0\r\n" + general);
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
                          "T4 read when the reply was handled (no receive timestamp)",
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

// Where T4 comes from: the system's stamp of the reply's arrival when it gives one that fits,
// else the counter read as the read notification is handled (as under Wine). The reply is handled
// as it arrives, 20 ms after the send; a stamp 0.4 ms before that shortens the round trip. The
// clock runs 0.1234 ms into its millisecond, which whole-millisecond reads would have lost.
struct ArrivalCase {
  const char* name;
  // The stamp of a datagram that arrived at virtual time `atMs`, with the clock at `clockNs` now
  // and the virtual time `nowMs`; nullopt: no stamper at all.
  std::optional<std::function<ArrivalStamp(int64_t atMs, int64_t nowMs, int64_t clockNs)>> stamp;
  const char* t4Line;
  const char* sourceLine;
  int64_t stepNs;  // the clock's step: the correction applied
};

void PrintTo(const ArrivalCase& c, std::ostream* os) {
  *os << c.name;
}

class ArrivalTest : public ReplyTest, public ::testing::WithParamInterface<ArrivalCase> {};

TEST_P(ArrivalTest, T4ComesFromTheArrivalStampOrTheReading) {
  const ArrivalCase& c = GetParam();
  TimeServer& server = withServer();
  server.offsetMs = 2500;
  sim.clock.stepNs(123400);
  if (c.stamp) {
    sim.net.stampArrivals([this, stamp = *c.stamp](const Datagram& d) {
      return stamp(d.timeMs, sim.loop.now(), sim.clock.utcNowNs());
    });
  }
  sim.start();
  sim.run(200);
  EXPECT_EQ(line("T1="), "T1=12.12.2026 12:00:00.053");
  EXPECT_EQ(line("T4="), c.t4Line);
  EXPECT_TRUE(sim.logHas(c.sourceLine)) << c.sourceLine;
  ASSERT_EQ(sim.clock.sets().size(), 1u);
  // The server stamps to the microsecond and the fraction keeps 24 bits.
  EXPECT_LE(std::llabs(sim.clock.sets()[0].stepNs - c.stepNs), 1000);
}

constexpr int64_t kCountsPerMs = 10000;  // the virtual loop's counter
const char* const kStamped = "T4 from the system's receive timestamp";
const char* const kRead = "T4 read when the reply was handled (no receive timestamp)";

INSTANTIATE_TEST_SUITE_P(
    Sources, ArrivalTest,
    ::testing::Values(
        ArrivalCase{"no stamps", std::nullopt,
                    "T4=12.12.2026 12:00:00.073, (d= 20.000 ms, t= 2500.000 ms)", kRead,
                    2500000000},
        ArrivalCase{
            "the counter's stamp",
            [](int64_t atMs, int64_t, int64_t) {
              return ArrivalStamp{ArrivalStamp::Source::kCounter, atMs * kCountsPerMs - 4000};
            },
            "T4=12.12.2026 12:00:00.072, (d= 19.600 ms, t= 2500.200 ms)", kStamped, 2500200000},
        ArrivalCase{"the system clock's stamp",
                    [](int64_t atMs, int64_t nowMs, int64_t clockNs) {
                      return ArrivalStamp{ArrivalStamp::Source::kSystemClock,
                                          clockNs - (nowMs - atMs) * kNsPerMs - 400000};
                    },
                    "T4=12.12.2026 12:00:00.072, (d= 19.600 ms, t= 2500.200 ms)", kStamped,
                    2500200000},
        ArrivalCase{
            "a stamp after the reading is not the arrival",
            [](int64_t atMs, int64_t, int64_t) {
              return ArrivalStamp{ArrivalStamp::Source::kCounter, (atMs + 1) * kCountsPerMs};
            },
            "T4=12.12.2026 12:00:00.073, (d= 20.000 ms, t= 2500.000 ms)", kRead, 2500000000},
        ArrivalCase{
            "a system clock stamp from before the send",
            [](int64_t, int64_t, int64_t clockNs) {
              return ArrivalStamp{ArrivalStamp::Source::kSystemClock, clockNs - 30 * kNsPerMs};
            },
            "T4=12.12.2026 12:00:00.073, (d= 20.000 ms, t= 2500.000 ms)", kRead, 2500000000},
        ArrivalCase{"a system clock stamp in the future",
                    [](int64_t, int64_t, int64_t clockNs) {
                      return ArrivalStamp{ArrivalStamp::Source::kSystemClock, clockNs + 1};
                    },
                    "T4=12.12.2026 12:00:00.073, (d= 20.000 ms, t= 2500.000 ms)", kRead,
                    2500000000}));

// The send call takes 0.6 ms and the datagram leaves half-way through it. A reply the system
// stamped (its arrival, 0.3 ms before it is handled) is timed from the middle of the call; one the
// program noticed as it handled it, from the call's start: the rest of the call, after the
// datagram left, mirrors the way in before the notice. Both measure the server's offset exactly.
TEST(ReplyTiming, TheRoundTripStartsWhereItsEndIsMeasured) {
  struct SendCase {
    bool stamped;
    const char* t4Line;
  };
  const SendCase cases[] = {
      {true, "T4=12.12.2026 12:00:00.073, (d= 20.000 ms, t= 2500.000 ms)"},
      {false, "T4=12.12.2026 12:00:00.073, (d= 20.600 ms, t= 2500.000 ms)"},
  };
  for (const SendCase& c : cases) {
    Simulation sim;
    sim.settings("[GENERAL]\r\nSHOW=1\r\nCONFIRM=0\r\n");
    sim.setRows({{"Lab", "10.0.0.5", true}});
    sim.serve("10.0.0.5").offsetMs = 2500;
    sim.net.sendTakes(300'000, 300'000);
    if (c.stamped) {
      sim.net.stampArrivals([&sim](const Datagram&) {
        return ArrivalStamp{ArrivalStamp::Source::kCounter, sim.loop.counter().read() - 3'000};
      });
    }
    sim.start();
    sim.run(200);
    EXPECT_TRUE(sim.logHas(c.t4Line)) << c.t4Line;
    ASSERT_EQ(sim.clock.sets().size(), 1u);
    EXPECT_LE(std::llabs(sim.clock.sets()[0].stepNs - 2'500'000'000), 1000);
  }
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

struct StratumCase {
  std::string general;  // INI lines
  uint8_t stratum;
  std::string error;  // the refusal's line; empty: accepted
};

class StratumTest : public ReplyTest, public ::testing::WithParamInterface<StratumCase> {};

// Stratum 0 (unspecified, a kiss-o'-death) and a stratum above the maximum are logged, reported
// and refused: the next server is asked after the retry period, and the clock is left alone.
TEST_P(StratumTest, AStratumOf0OrAboveTheMaximumIsRefused) {
  const StratumCase& c = GetParam();
  TimeServer& server = withServer("INTERVAL=60\r\n" + c.general);
  server.stratum = c.stratum;
  server.offsetMs = 5000;
  sim.start();
  sim.run(200);
  if (c.error.empty()) {
    EXPECT_EQ(sim.countLines("Stratum error"), 0);
    EXPECT_EQ(sim.countLines("T5="), 1);
    EXPECT_EQ(sim.clock.sets().size(), 1u);
    return;
  }
  EXPECT_TRUE(sim.logHas(c.error));
  EXPECT_THAT(serverEvents(), ElementsAre(kEventStratum));
  EXPECT_EQ(sim.countLines("T5="), 0);
  EXPECT_TRUE(sim.clock.sets().empty());
  EXPECT_EQ(sim.form->CurServer, 1);
  EXPECT_EQ(sim.form->tiInterval().interval(), 30345u);
}

INSTANTIATE_TEST_SUITE_P(Strata, StratumTest,
                         ::testing::Values(StratumCase{"", 0, "Stratum error (0>16)"},
                                           StratumCase{"", 16, ""},
                                           StratumCase{"STRATUM=3\r\n", 4, "Stratum error (4>3)"},
                                           StratumCase{"STRATUM=3\r\n", 3, ""},
                                           StratumCase{"STRATUM=1\r\n", 0, "Stratum error (0>1)"},
                                           StratumCase{"", 255, "Stratum error (255>16)"}));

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
  // The result line's pause (at 73 ms) lets a stray datagram in; the evaluation then ends with
  // the reply it was judging, not with the stray's bytes.
  TimeServer& server = withServer();
  server.offsetMs = 1000;
  TimeServer stray;
  stray.echoOriginate = false;
  stray.zeroTransmit = true;
  sim.net.inject({ip("10.0.0.99"), 123}, FakeNetwork::kFirstEphemeralPort, stray.replyTo({}, 0),
                 74);
  sim.start();
  sim.run(200);
  EXPECT_TRUE(sim.logHas("Unmatched reply ignored A[10.0.0.5]"));
  EXPECT_FALSE(sim.logHas("**Server is unsynchronized**"));
  EXPECT_EQ(sim.countLines("T5="), 1);
  ASSERT_EQ(sim.clock.sets().size(), 1u);
  EXPECT_EQ(setOffsetMs(0), 1000);
  EXPECT_EQ(sim.events.reports.back().kind, Report::Kind::kOk);
}

struct EmptyReadCase {
  const char* name;
  int error;
  friend std::ostream& operator<<(std::ostream& os, const EmptyReadCase& c) { return os << c.name; }
};

class EmptyReadTest : public ReplyTest, public ::testing::WithParamInterface<EmptyReadCase> {};

// A read that returns nothing: a server that is down (Windows reports its ICMP answer as a failed
// read, 10054), or a notification whose datagram is no longer there (10035). Nothing is judged,
// nothing is logged, and the cycle keeps waiting.
TEST_P(EmptyReadTest, AReadThatReturnsNothingIsIgnoredWithoutALine) {
  TimeServer& server = withServer();
  server.answers = false;
  sim.net.failReceive(FakeNetwork::kFirstEphemeralPort, GetParam().error, 60);
  sim.start();
  sim.run(1000);
  EXPECT_EQ(sim.countLines("Unmatched reply ignored"), 0);
  EXPECT_EQ(sim.countLines("#1"), 0);
  EXPECT_EQ(sim.countLines("T5="), 0);
  EXPECT_TRUE(sim.clock.sets().empty());
  EXPECT_TRUE(sim.form->AwaitingReply);
  // The cycle keeps waiting until its time-out moves on.
  sim.run(2500);
  EXPECT_TRUE(sim.logHas("Timeout A[10.0.0.5]"));
}

INSTANTIATE_TEST_SUITE_P(Reads, EmptyReadTest,
                         ::testing::Values(EmptyReadCase{"ConnectionReset", wsa::kConnReset},
                                           EmptyReadCase{"NothingWaiting", wsa::kWouldBlock}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ReplyTest, EachSurplusCopyOfTheReplyIsOneLineAndNothingMore) {
  // A server that answers three times: the first copy is judged; the evaluation's pauses let the
  // others in, each read once and ignored once. Read notifications that find them gone add
  // nothing.
  TimeServer& server = withServer();
  server.answersPerRequest = 3;
  server.offsetMs = 1000;
  sim.start();
  sim.run(200);
  EXPECT_EQ(sim.countLines("T5="), 1);
  EXPECT_EQ(sim.clock.sets().size(), 1u);
  EXPECT_EQ(sim.countLines("Unmatched reply ignored"), 2);
}

class ShortDatagramTest : public ReplyTest, public ::testing::WithParamInterface<size_t> {};

// Bytes a datagram does not carry would read as zero: a 42-byte "reply" would step the clock by
// hours, a 44-byte one by a fraction of a second. Under 48 bytes it is no answer at all, even
// when it echoes our transmit time.
TEST_P(ShortDatagramTest, ADatagramShorterThanTheHeaderIsIgnored) {
  TimeServer& server = withServer();
  server.answers = false;
  sim.start();
  sim.run(10);
  const auto request = sim.requests().at(0).bytes;
  auto reply = server.replyTo(request, CalendarFromDateTime(sim.clock.utcNow()) + 1.0 / 24);
  reply.resize(GetParam());
  sim.net.inject({ip("10.0.0.5"), 123}, FakeNetwork::kFirstEphemeralPort, reply, sim.loop.now());
  sim.run(100);
  EXPECT_TRUE(sim.logHas("Unmatched reply ignored A[10.0.0.5]"));
  EXPECT_EQ(sim.countLines("#1"), 0);
  EXPECT_TRUE(sim.clock.sets().empty());
  EXPECT_TRUE(sim.form->AwaitingReply);
  EXPECT_TRUE(sim.form->tiTimeout().enabled());
}

INSTANTIATE_TEST_SUITE_P(Lengths, ShortDatagramTest, ::testing::Values(32u, 42u, 44u, 47u));

TEST_F(ReplyTest, AFullHeaderWithoutAuthenticatorIsJudged) {
  TimeServer& server = withServer();
  server.answers = false;
  sim.start();
  sim.run(10);
  const auto request = sim.requests().at(0).bytes;
  const auto reply = server.replyTo(request, CalendarFromDateTime(sim.clock.utcNow()));
  ASSERT_EQ(reply.size(), 48u);
  sim.net.inject({ip("10.0.0.5"), 123}, FakeNetwork::kFirstEphemeralPort, reply, sim.loop.now());
  sim.run(100);
  EXPECT_EQ(sim.countLines("Unmatched reply ignored"), 0);
  EXPECT_EQ(sim.countLines("T5="), 1);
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

struct ZeroTimeCase {
  const char* name;
  bool zeroReceive;
  bool zeroTransmit;
  friend std::ostream& operator<<(std::ostream& os, const ZeroTimeCase& c) { return os << c.name; }
};

class ZeroTimeTest : public ReplyTest, public ::testing::WithParamInterface<ZeroTimeCase> {};

// A receive or transmit time of zero: the server never had the time. A zero receive time would
// otherwise decode into the next era and step the clock by years.
TEST_P(ZeroTimeTest, AReplyWithoutReceiveOrTransmitTimeIsRefusedAsUnsynchronized) {
  TimeServer& server = withServer("ERROR=0\r\n");
  server.zeroReceive = GetParam().zeroReceive;
  server.zeroTransmit = GetParam().zeroTransmit;
  sim.start();
  sim.run(200);
  EXPECT_TRUE(sim.logHas("**Server is unsynchronized**"));
  EXPECT_THAT(serverEvents(), ElementsAre(kEventSynchronization));
  EXPECT_EQ(sim.countLines("T5="), 0);
  EXPECT_TRUE(sim.clock.sets().empty());
  EXPECT_EQ(sim.form->CurServer, 1);
}

INSTANTIATE_TEST_SUITE_P(Times, ZeroTimeTest,
                         ::testing::Values(ZeroTimeCase{"Receive", true, false},
                                           ZeroTimeCase{"Transmit", false, true},
                                           ZeroTimeCase{"Both", true, true}),
                         [](const auto& p) { return std::string(p.param.name); });

// The new time T5 relative to one end of the span the clock may be set to: the release of this
// build, and the end of what a timestamp carries.
struct SpanCase {
  const char* name;
  DateTime bound;
  int64_t t5FromBoundMs;
  enum Outcome { kSet, kUnsynchronized, kSetFailed } outcome;
  friend std::ostream& operator<<(std::ostream& os, const SpanCase& c) { return os << c.name; }
};

class SpanTest : public ReplyTest, public ::testing::WithParamInterface<SpanCase> {};

// With no maximum correction nothing else bounds the new time.
TEST_P(SpanTest, TheClockIsSetOnlyBetweenTheReleaseAndTheEndOfTheTimestampSpan) {
  const SpanCase& c = GetParam();
  TimeServer& server = withServer("ERROR=0\r\n");
  // Sent at 53 ms, answered at 73: T5 is the server's clock at 73 ms.
  const int64_t boundFromStartMs = std::llround(
      (CalendarFromDateTime(c.bound) - CalendarFromDateTime(Simulation::kStart)) * kMsPerDay);
  server.offsetMs = boundFromStartMs - 73 + c.t5FromBoundMs;
  sim.start();
  sim.run(200);
  EXPECT_EQ(sim.logHas("**Server is unsynchronized**"), c.outcome == SpanCase::kUnsynchronized);
  EXPECT_EQ(sim.countLines("T5="), c.outcome == SpanCase::kUnsynchronized ? 0 : 1);
  // The tick sets the clock 27 ms after T4: a new time that was inside just before the end is
  // past it by then, and is not set.
  EXPECT_EQ(sim.logHas("**Time set failed**"), c.outcome == SpanCase::kSetFailed);
  const size_t applied = std::count_if(sim.clock.sets().begin(), sim.clock.sets().end(),
                                       [](const FakeClock::TimeSet& s) { return s.applied; });
  EXPECT_EQ(applied, c.outcome == SpanCase::kSet ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, SpanTest,
    ::testing::Values(SpanCase{"JustAfterRelease", kReleaseDate, 1, SpanCase::kSet},
                      SpanCase{"JustBeforeRelease", kReleaseDate, -1, SpanCase::kUnsynchronized},
                      SpanCase{"In1970", kReleaseDate, -57LL * 365 * 86400000,
                               SpanCase::kUnsynchronized},
                      SpanCase{"WellBeforeTheEnd", kNtpTimestampEnd, -86400000, SpanCase::kSet},
                      SpanCase{"JustBeforeTheEnd", kNtpTimestampEnd, -10, SpanCase::kSetFailed},
                      SpanCase{"AtTheEnd", kNtpTimestampEnd, 1, SpanCase::kUnsynchronized}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ReplyTest, TheMaximumCorrectionAlsoBoundsTheStepWhenTheClockMovedDuringTheRoundTrip) {
  // Someone steps the clock 30 s ahead while the request is out. The server's time is 40 s from
  // the clock now, but the tick would step it by 70 s: more than the maximum of 60.
  TimeServer& server = withServer("ERROR=60\r\n");
  server.offsetMs = 70000;
  sim.start();  // the request is out at 53 ms, the reply comes at 73
  sim.run(10);
  sim.clock.step(30000);
  sim.run(200);
  EXPECT_TRUE(sim.logHas("**Exceeds upper limit**"));
  EXPECT_THAT(serverEvents(), ElementsAre(kEventTimeLimit));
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
  // The system's reason and code follow, and for a missing privilege what to do.
  const auto log = sim.log();
  const auto failed = std::find(log.begin(), log.end(), "**Time set failed**");
  ASSERT_LE(failed + 3, log.end());
  EXPECT_EQ(failed[1], "A required privilege is not held by the client. (error 1314)");
  EXPECT_EQ(failed[2],
            "Tikla needs administrator rights to set the clock: run it as an administrator");
}

TEST_F(ReplyTest, AnotherRefusalOfTheClockGivesItsReasonWithoutTheRightsHint) {
  withServer().offsetMs = 1000;
  sim.clock.failSets(true);
  sim.clock.refusal = {1, "Operation not permitted"};
  sim.start();
  sim.run(200);
  const auto log = sim.log();
  const auto failed = std::find(log.begin(), log.end(), "**Time set failed**");
  ASSERT_LT(failed + 1, log.end());
  EXPECT_EQ(failed[1], "Operation not permitted (error 1)");
  EXPECT_FALSE(
      sim.logHas("Tikla needs administrator rights to set the clock: run it as an "
                 "administrator"));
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
