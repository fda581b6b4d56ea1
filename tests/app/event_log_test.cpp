// The event-log module on virtual time: what reaches the event log of all the form reports, with
// the repeat suppression, the "OK" rule and the operator's switch.
#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/app/simulation.h"

namespace tikla {

void PrintTo(const RecordingEventLog::Written& w, std::ostream* os) {
  *os << "{" << w.source << ", type " << static_cast<int>(w.type) << ", id " << w.id << ", \""
      << w.text << "\"" << (w.accepted ? "" : ", failed") << "}";
}
void PrintTo(const RecordingEventLog::Installed& i, std::ostream* os) {
  *os << "{" << i.name << ", " << i.messageFile << ", " << i.library << "}";
}

namespace sim {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Written = RecordingEventLog::Written;

constexpr int64_t kPeriodMs = 5000;

class EventLogTest : public ::testing::Test {
 protected:
  // Requests every 5 s; the log switch as the settings file has it (on when absent).
  void general(const std::string& lines = "") {
    sim.settings("[GENERAL]\r\nINTERVAL=5\r\n" + lines);
  }
  // The texts written to the event log, in order.
  std::vector<std::string> texts() const {
    std::vector<std::string> result;
    for (const auto& w : sim.eventLog.written) result.push_back(w.text);
    return result;
  }

  void TearDown() override {
    // Each write registers the source and releases it again.
    EXPECT_EQ(sim.eventLog.openSources, 0);
    // The table's "Start", "Request" and "Network" entries, and its empty first one, have no
    // outcome that reports them.
    for (const auto& w : sim.eventLog.written) {
      EXPECT_TRUE(w.id != 0 && w.id != 2 && w.id != 4 && w.id != 6) << w.text;
      EXPECT_EQ(w.source, "Tikla");
    }
  }

  Simulation sim;
};

TEST_F(EventLogTest, ATimeoutAtAnotherServerIsNotWrittenAgainThoughItsLabelIsKept) {
  general();
  sim.setRows({{"A", "10.0.0.5", true}, {"B", "10.0.0.6", true}});
  sim.serve("10.0.0.5").answers = false;
  sim.serve("10.0.0.6").answers = false;
  sim.start();
  ASSERT_TRUE(sim.runTimeouts(4));
  // The third and fourth time-outs were reported, at A and then at B.
  ASSERT_EQ(sim.events.indexes(), (std::vector<int>{kEventTimeout, kEventTimeout}));
  EXPECT_THAT(sim.eventLog.written,
              ElementsAre(Written{"Tikla", EventType::kError, 7, "Timeout:  A[10.0.0.5]", true}));
  EXPECT_EQ(sim.reporter.lastServerLabel(), " B[10.0.0.6]");
}

TEST_F(EventLogTest, RepliesOfOneServerWriteOneOk) {
  general();
  sim.setRows({{"A", "10.0.0.5", true}});
  sim.serve("10.0.0.5");
  sim.start();
  sim.run(3 * kPeriodMs);
  ASSERT_EQ(sim.countLines("T5="), 3);
  EXPECT_THAT(sim.eventLog.written,
              ElementsAre(Written{"Tikla", EventType::kInformation, 1, "OK:  A[10.0.0.5]", true}));
}

// Settings that others than administrators can change: a line for each such path and one
// warning, and the program goes on (the first reply is still accepted and written as "OK").
// With the switch off only the lines remain.
TEST_F(EventLogTest, UnprotectedSettingsGiveALineEachAndOneWarning) {
  for (const bool eventLog : {true, false}) {
    SCOPED_TRACE(eventLog);
    Simulation run;
    run.settings(std::string("[GENERAL]\r\nINTERVAL=5\r\nEVENTLOG=") + (eventLog ? "1" : "0"));
    const std::string file = run.files.settingsPath();
    const std::string folder = file.substr(0, file.rfind(run.files.separator()));
    run.files.rights[folder] = {AccessRights::Owner::kAdministrator, "root", {"others"}};
    run.files.rights[file] = {AccessRights::Owner::kOther, "uid 1000 (eve)", {}};
    run.setRows({{"A", "10.0.0.5", true}});
    run.serve("10.0.0.5");
    run.start();
    run.run(kPeriodMs);
    const std::string onFolder = folder + " can be changed by others";
    const std::string onFile = file + " can be changed by its owner uid 1000 (eve)";
    EXPECT_TRUE(run.logHas("Unprotected settings: " + onFolder));
    EXPECT_TRUE(run.logHas("Unprotected settings: " + onFile));
    EXPECT_EQ(run.countLines("T5="), 1);
    if (eventLog) {
      EXPECT_THAT(
          run.eventLog.written,
          ElementsAre(Written{"Tikla", EventType::kWarning, kEventUnprotectedSettings,
                              "Unprotected settings: " + onFolder + "; " + onFile, true},
                      Written{"Tikla", EventType::kInformation, 1, "OK:  A[10.0.0.5]", true}));
    } else {
      EXPECT_THAT(run.eventLog.written, IsEmpty());
    }
  }
  // Protected settings: neither line nor event.
  general();
  sim.start();
  EXPECT_EQ(sim.countLines("Unprotected settings"), 0);
  EXPECT_THAT(sim.eventLog.written, IsEmpty());
}

struct FailureBetweenCase {
  const char* name;
  void (*spoil)(TimeServer&);
  std::vector<uint32_t> written;
};

class FailureBetweenTest : public EventLogTest,
                           public ::testing::WithParamInterface<FailureBetweenCase> {};

// A written failure re-arms the "OK": the next accepted reply of the same server is written.
// A stratum error still corrects the clock, so its own reply writes the "OK" at once.
TEST_P(FailureBetweenTest, AnOkFollowsAWrittenFailureOfTheSameServer) {
  general();
  sim.setRows({{"A", "10.0.0.5", true}});
  TimeServer& server = sim.serve("10.0.0.5");
  sim.start();
  sim.run(kPeriodMs);
  GetParam().spoil(server);
  sim.run(kPeriodMs);
  server = TimeServer{};
  sim.run(2 * kPeriodMs);
  EXPECT_EQ(sim.eventLog.ids(), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailureBetweenTest,
    ::testing::Values(
        FailureBetweenCase{"Stratum", [](TimeServer& s) { s.stratum = 0; }, {1, 11, 1}},
        FailureBetweenCase{"Unsynchronized", [](TimeServer& s) { s.leapIndicator = 3; }, {1, 9, 1}},
        FailureBetweenCase{"NotBrhm",
                           [](TimeServer& s) {
                             s.referenceId = {'X', 'Y', 'Z', 0};
                           },
                           {1}}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(EventLogTest, EveryChangeOfServerWritesAnOk) {
  general();
  sim.setRows({{"A", "10.0.0.5", true}, {"B", "10.0.0.6", true}});
  TimeServer& a = sim.serve("10.0.0.5");
  TimeServer& b = sim.serve("10.0.0.6");
  sim.start();
  sim.run(kPeriodMs);
  // A falls silent: its time-out moves on to B, which answers.
  a.answers = false;
  sim.run(2 * kPeriodMs);
  b.answers = false;
  a.answers = true;
  sim.run(2 * kPeriodMs);
  EXPECT_THAT(texts(), ElementsAre("OK:  A[10.0.0.5]", "OK:  B[10.0.0.6]", "OK:  A[10.0.0.5]"));
}

TEST_F(EventLogTest, TheProgramsEndIsAWarningWithAnEmptyLabel) {
  general();
  sim.setRows({});
  sim.start();
  sim.form->FormClose();
  sim.form->FormDestroy();
  ASSERT_FALSE(sim.eventLog.written.empty());
  EXPECT_EQ(sim.eventLog.written.back(),
            (Written{"Tikla", EventType::kWarning, 3, "Stop: ", true}));
}

TEST_F(EventLogTest, NothingIsWrittenWhileTheSwitchIsOffAndSuppressionGoesOnAfterwards) {
  general();
  sim.setRows({{"A", "10.0.0.5", true}});
  TimeServer& server = sim.serve("10.0.0.5");
  server.answers = false;
  sim.start();
  ASSERT_TRUE(sim.runTimeouts(3));
  ASSERT_EQ(sim.eventLog.ids(), std::vector<uint32_t>{7});

  sim.w.cbEventLog.click();  // off
  server = TimeServer{};
  sim.run(kPeriodMs);
  server.answers = false;
  ASSERT_TRUE(sim.runTimeouts(3));
  sim.w.cbEventLog.click();  // on again
  ASSERT_TRUE(sim.runTimeouts(1));
  ASSERT_GE(sim.events.reports.size(), 4u);
  // The "OK" and the time-outs while off were not written; the time-out after is still the
  // last one written.
  EXPECT_EQ(sim.eventLog.ids(), std::vector<uint32_t>{7});

  server = TimeServer{};
  sim.run(2 * kPeriodMs);  // after the wait that the silent rounds left
  EXPECT_EQ(sim.eventLog.ids(), (std::vector<uint32_t>{7, 1}));
}

TEST_F(EventLogTest, WithTheSwitchOffFromTheStartNothingIsWrittenOrInstalled) {
  general("EVENTLOG=0\r\n");
  sim.setRows({{"A", "10.0.0.5", true}});
  sim.serve("10.0.0.5").answers = false;
  sim.start();
  ASSERT_TRUE(sim.runTimeouts(4));
  sim.form->FormDestroy();
  EXPECT_GE(sim.events.reports.size(), 3u);
  EXPECT_THAT(sim.eventLog.written, IsEmpty());
  EXPECT_THAT(sim.eventLog.installed, IsEmpty());
  EXPECT_EQ(sim.eventLog.registrations, 0);
}

TEST_F(EventLogTest, ASourceThatCannotBeRegisteredDropsTheEventAndKeepsTheState) {
  general();
  sim.setRows({{"A", "10.0.0.5", true}});
  TimeServer& server = sim.serve("10.0.0.5");
  sim.start();
  sim.run(kPeriodMs);
  ASSERT_EQ(sim.eventLog.ids(), std::vector<uint32_t>{1});

  sim.eventLog.refuseRegistration = true;
  server.stratum = 0;  // a refused reply whose event is dropped
  sim.run(kPeriodMs);
  EXPECT_EQ(sim.eventLog.ids(), std::vector<uint32_t>{1});
  EXPECT_EQ(sim.reporter.lastEventId(), 1);
  EXPECT_EQ(sim.reporter.lastEventType(), 4);

  // The dropped report left the state as it was: the same refusal is written now.
  sim.eventLog.refuseRegistration = false;
  sim.run(kPeriodMs);
  EXPECT_EQ(sim.eventLog.ids(), (std::vector<uint32_t>{1, 11}));
  server.stratum = 1;
  sim.run(kPeriodMs);
  EXPECT_EQ(sim.eventLog.ids(), (std::vector<uint32_t>{1, 11, 1}));
}

TEST_F(EventLogTest, AFailedWriteStillCountsAsWritten) {
  general();
  sim.setRows({{"A", "10.0.0.5", true}});
  sim.serve("10.0.0.5").answers = false;
  sim.eventLog.failWrites = true;
  sim.start();
  ASSERT_TRUE(sim.runTimeouts(3));
  sim.eventLog.failWrites = false;
  ASSERT_TRUE(sim.runTimeouts(3));
  ASSERT_EQ(sim.events.indexes(), (std::vector<int>{7, 7, 7, 7}));
  ASSERT_EQ(sim.eventLog.written.size(), 1u);
  EXPECT_FALSE(sim.eventLog.written[0].accepted);
}

TEST_F(EventLogTest, LoadingAndTheSwitchInstallTheSourceWithTheSystemFoldersMessageFile) {
  general();
  sim.setRows({});
  sim.start();
  const char sep = sim.files.separator();
  const RecordingEventLog::Installed expected{
      "Tikla", sim.files.systemRoot() + sep + "System32" + sep + "myEvtLog.dll",
      sim.files.programFolder() + "myEvtLog.dll"};
  // Loading turned the switch on (its handler installs) and then installed at its end.
  EXPECT_THAT(sim.eventLog.installed, ElementsAre(expected, expected));

  sim.w.cbEventLog.click();  // off: the source stays as it is
  EXPECT_EQ(sim.eventLog.installed.size(), 2u);
  sim.w.cbEventLog.click();  // on
  EXPECT_EQ(sim.eventLog.installed.size(), 3u);
  EXPECT_EQ(sim.eventLog.installed.back(), expected);
}

// The registry's error reaches the top-level handler and ends the handler that installed: the
// switch's state is not stored, and at start-up nothing after the settings runs.
TEST_F(EventLogTest, ARegistryThatRefusesTheEntryStopsTheHandler) {
  general("EVENTLOG=0\r\n");
  sim.setRows({{"A", "10.0.0.5", true}});
  sim.serve("10.0.0.5");
  sim.start();
  sim.eventLog.failValue = "TypesSupported";
  sim.loop.post([this] { sim.w.cbEventLog.click(); });
  sim.run(1);
  EXPECT_THAT(sim.errors, ElementsAre("Failed to set data for 'TypesSupported'"));
  EXPECT_THAT(sim.eventLog.installed, IsEmpty());
  EXPECT_NE(sim.files.read(sim.files.settingsPath()).find("EVENTLOG=0"), std::string::npos);
}

}  // namespace
}  // namespace sim
}  // namespace tikla
