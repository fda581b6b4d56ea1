// A fresh request after a resume from sleep or a network change, on virtual time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/resync.h"
#include "platform/fake/fake_system_events.h"
#include "tests/app/simulation.h"

namespace tikla::sim {
namespace {

using ::testing::ElementsAre;

constexpr const char* kHourly = "[GENERAL]\r\nSHOW=1\r\nINTERVAL=3600\r\n";
constexpr const char* kResumed = "Resumed from sleep: asking now";
constexpr const char* kNetworkChanged = "Network changed: asking now";

// The simulation with the front-end's wiring: system events -> scheduler -> the window.
class ResyncTest : public ::testing::Test {
 protected:
  ResyncTest() {
    system.watch([this](SystemEvent e) { resync.Notify(e); });
  }
  std::vector<int64_t> RequestTimes() const {
    std::vector<int64_t> times;
    for (const Datagram& d : sim.requests()) times.push_back(d.timeMs);
    return times;
  }

  Simulation sim;
  FakeSystemEvents system{sim.loop};
  ResyncScheduler resync{sim.loop, [this](SystemEvent why) { sim.form->Resync(why); }};
};

struct BurstCase {
  const char* name;
  std::vector<std::pair<int64_t, SystemEvent>> events;  // virtual time, event
  int64_t requestAtMs;                                  // when the one extra request goes out
  const char* line;
};

// However many notifications come, one request follows, a few seconds after the first; a resume
// gives the network its moment first. The request goes out 51 ms after the moment: the reason's
// line (1 ms) and the pause before the opening (50 ms).
TEST_F(ResyncTest, ABurstOfNewsGivesOneRequestAFewSecondsLater) {
  const BurstCase cases[] = {
      {"Resume", {{10000, SystemEvent::kResumed}}, 15000 + 51, kResumed},
      {"NetworkChange", {{10000, SystemEvent::kNetworkChanged}}, 12000 + 51, kNetworkChanged},
      {"NetworkBurst",
       {{10000, SystemEvent::kNetworkChanged},
        {10100, SystemEvent::kNetworkChanged},
        {11900, SystemEvent::kNetworkChanged}},
       12000 + 51,
       kNetworkChanged},
      // Waking brings the network back: the resume's longer moment counts from the resume.
      {"ResumeThenNetwork",
       {{10000, SystemEvent::kResumed}, {10500, SystemEvent::kNetworkChanged}},
       15000 + 51,
       kResumed},
      {"NetworkThenResume",
       {{10000, SystemEvent::kNetworkChanged}, {11000, SystemEvent::kResumed}},
       16000 + 51,
       kResumed},
  };
  for (const auto& c : cases) {
    Simulation s;
    FakeSystemEvents events(s.loop);
    ResyncScheduler scheduler(s.loop, [&](SystemEvent why) { s.form->Resync(why); });
    events.watch([&](SystemEvent e) { scheduler.Notify(e); });
    s.settings(kHourly);
    s.setRows({{"A", "10.0.0.5", true}});
    s.serve("10.0.0.5");
    s.start();
    for (const auto& [at, event] : c.events) events.fireAt(at, event);
    s.run(60000);
    std::vector<int64_t> times;
    for (const Datagram& d : s.requests()) times.push_back(d.timeMs);
    EXPECT_THAT(times, ElementsAre(53, c.requestAtMs)) << c.name;
    EXPECT_EQ(s.countLines(c.line), 1) << c.name;
    EXPECT_EQ(s.countLines("T5="), 2) << c.name;
    // The interval counts from the fresh request.
    EXPECT_EQ(s.form->tiInterval().interval(), 3600u * 999u) << c.name;
  }
}

// A resume that comes inside the 50 ms pause before an opening only arms the scheduler; its
// request follows when the moment is over, after the request that was being opened.
TEST_F(ResyncTest, AResumeInsideThePauseIsHandledAfterIt) {
  sim.settings(kHourly);
  sim.setRows({{"A", "10.0.0.5", true}});
  sim.serve("10.0.0.5");
  system.fireAt(20, SystemEvent::kResumed);  // inside the start's pause
  sim.start();
  sim.run(10000);
  EXPECT_THAT(RequestTimes(), ElementsAre(53, 5020 + 51));
  EXPECT_EQ(sim.countLines(kResumed), 1);
}

// A name still being looked up when the moment is over: its request is the fresh one.
TEST_F(ResyncTest, NoSecondRequestWhileALookupRuns) {
  sim.settings(kHourly);
  sim.setRows({{"A", "slow.example", true}});
  sim.net.addHost("slow.example", ip("10.0.0.5"));
  sim.net.setLookupDelay("slow.example", 2500);
  sim.serve("10.0.0.5");
  sim.start();
  system.fireAt(100, SystemEvent::kNetworkChanged);  // due at 2100, while the lookup runs
  sim.run(10000);
  EXPECT_THAT(RequestTimes(), ElementsAre(53 + 2500));
  EXPECT_EQ(sim.countLines(kNetworkChanged), 0);
  EXPECT_FALSE(resync.Pending());
}

// A correction waiting for the clock step when the machine resumes is applied as usual; the
// fresh request follows the resume's moment later.
TEST_F(ResyncTest, ACorrectionPendingAtAResumeIsAppliedAndTheRequestFollows) {
  sim.settings(kHourly);
  sim.setRows({{"A", "10.0.0.5", true}});
  sim.serve("10.0.0.5").offsetMs = 1500;
  sim.start();
  // The reply comes 20 ms after the send at 53 ms; the step follows within 100 ms.
  system.fireAt(74, SystemEvent::kResumed);
  sim.run(10000);
  EXPECT_EQ(sim.clock.sets().size(), 2u);
  EXPECT_THAT(RequestTimes(), ElementsAre(53, 5074 + 51));
  EXPECT_EQ(sim.countLines(kResumed), 1);
}

// After the fatal stop, news of the system does not start the cycle again.
TEST_F(ResyncTest, TheStoppedCycleStaysStopped) {
  sim.setRows({{"A", "10.0.0.5", false}});
  sim.start();
  sim.run(4000);
  ASSERT_EQ(sim.countLines("**NO MORE REQUESTS**"), 1);
  system.fireAt(5000, SystemEvent::kResumed);
  system.fireAt(5000, SystemEvent::kNetworkChanged);
  sim.run(20000);
  EXPECT_TRUE(sim.requests().empty());
  EXPECT_EQ(sim.countLines(kResumed), 0);
}

}  // namespace
}  // namespace tikla::sim
