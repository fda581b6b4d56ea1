// The tray's notifications: once when sync turns overdue, once when it recovers, none with
// NOTIFY=0.
#include "app/sync_notices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/window_frame.h"
#include "tests/app/simulation.h"

namespace tikla {
namespace {

// One step of a history: the state shown, the last sync's time (0: none) and the NOTIFY setting.
struct Step {
  SyncState state;
  double lastSync;
  bool enabled = true;
};

// The notices a sequence of statuses gives, as "warn <title>" or "notify <title>", "-" for none.
std::vector<std::string> Follow(const std::vector<Step>& steps) {
  SyncNotices notices;
  std::vector<std::string> shown;
  for (const Step& step : steps) {
    SyncStatus status;
    status.state = step.state;
    status.stateText = "state";
    status.lastSyncText = "Last sync: none yet";
    const auto notice = notices.follow(
        status, step.lastSync != 0 ? std::optional<double>(step.lastSync) : std::nullopt,
        step.enabled);
    shown.push_back(!notice ? "-" : (notice->warning ? "warn " : "notify ") + notice->title);
  }
  return shown;
}

using S = SyncState;
const std::string kOverdue = "warn Tikla: the clock is not synchronised";
const std::string kBack = "notify Tikla: the clock is in sync again";
const std::string kAnswers = "notify Tikla: a server answers again";

TEST(SyncNotices, HistoriesOfStatesGiveTheirNotices) {
  const struct {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> shown;
  } cases[] = {
      {"in sync all along", {{S::kWaiting, 0}, {S::kInSync, 1}, {S::kInSync, 2}}, {"-", "-", "-"}},
      {"overdue once however long, then back",
       {{S::kNoReply, 1}, {S::kOverdue, 1}, {S::kOverdue, 1}, {S::kInSync, 2}, {S::kInSync, 3}},
       {"-", kOverdue, "-", kBack, "-"}},
      {"overdue from the start, the first reply ends it",
       {{S::kOverdue, 0}, {S::kInSync, 5}},
       {kOverdue, kBack}},
      {"a reply whose clock could not be set ends it too",
       {{S::kOverdue, 1}, {S::kSetFailed, 2}},
       {kOverdue, kAnswers}},
      {"a stop in between changes nothing",
       {{S::kOverdue, 1}, {S::kStopped, 1}, {S::kOverdue, 1}, {S::kInSync, 2}},
       {kOverdue, "-", "-", kBack}},
      {"a longer interval ends it without a word; the next time is told again",
       {{S::kOverdue, 1}, {S::kNoReply, 1}, {S::kInSync, 2}, {S::kOverdue, 2}},
       {kOverdue, "-", "-", kOverdue}},
      {"NOTIFY=0 shows nothing but follows the states",
       {{S::kOverdue, 1, false}, {S::kInSync, 2, false}, {S::kOverdue, 2, true}},
       {"-", "-", kOverdue}},
      {"turned off while overdue: the recovery is not told",
       {{S::kOverdue, 1}, {S::kInSync, 2, false}, {S::kInSync, 3}},
       {kOverdue, "-", "-"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Follow(c.steps), c.shown);
  }
}

TEST(SyncNotices, TextsKeepWithinTheBalloonsFields) {
  SyncNotices notices;
  SyncStatus status;
  status.state = SyncState::kOverdue;
  status.stateText = "Not synchronised since 13:00:00";
  status.lastSyncText = "Last sync: " + std::string(300, 'x');
  const auto notice = notices.follow(status, std::nullopt, true);
  ASSERT_TRUE(notice);
  EXPECT_LE(notice->title.size(), kMaxNoticeTitle);
  EXPECT_EQ(notice->text.size(), kMaxNoticeText);
  EXPECT_EQ(notice->text.rfind("Not synchronised since 13:00:00\nLast sync: xx", 0), 0u);
}

}  // namespace
}  // namespace tikla

namespace tikla::sim {
namespace {

class NoShell final : public Shell {
 public:
  void open(const std::string&) override {}
};

// A day with a dead server, through the window's frame to the tray: while the window is in the
// tray the icon carries the state's mark and the notifications come once each; NOTIFY=0 keeps
// them all back.
TEST(SyncNoticesDay, TheTrayTellsOnceWhenSyncTurnsOverdueAndOnceWhenItRecovers) {
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled ? "NOTIFY=1" : "NOTIFY=0");
    Simulation sim;
    sim.settings(std::string("[GENERAL]\r\nINTERVAL=600\r\n") + (enabled ? "" : "NOTIFY=0\r\n"));
    sim.setRows({{"A", "10.0.0.5", true}});
    TimeServer& a = sim.serve("10.0.0.5");
    sim.start();
    NoShell shell;
    TfoMainFrame frame(sim.w.frameControls(), shell);
    sim.form->onStatus = [&frame](const SyncStatus& s) { frame.ShowStatus(s); };
    sim.form->onNotice = [&frame](const Notice& n) { frame.ShowNotice(n); };
    sim.w.foMain.minimize();
    ASSERT_TRUE(sim.w.tbTask.visible());

    sim.run(60 * 1000);
    // "Last sync: 12:00:00 via A, ..."
    const std::string firstSync = sim.form->Status().lastSyncText.substr(11, 8);
    a.answers = false;
    sim.run(4 * 3600 * 1000);
    a.answers = true;
    sim.run(700 * 1000);

    // The marks as they change, and the notices with their first line.
    std::vector<std::string> told;
    for (const std::string& call : sim.w.tbTask.calls) {
      if (call.rfind("hint ", 0) != 0) told.push_back(call.substr(0, call.find('\n')));
    }
    std::vector<std::string> expected{"add", "mark in sync", "mark waiting or failed",
                                      "mark overdue or stopped"};
    if (enabled) {
      expected.push_back("warn Tikla: the clock is not synchronised: Not synchronised since " +
                         firstSync);
    }
    expected.push_back("mark in sync");
    if (enabled) expected.push_back("notify Tikla: the clock is in sync again: In sync");
    EXPECT_EQ(told, expected);
  }
}

}  // namespace
}  // namespace tikla::sim
