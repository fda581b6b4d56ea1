// The window around its logic: minimising into the notification area and back, "Exit", and the
// two links.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/form_texts.h"
#include "app/window_frame.h"
#include "ui/headless/headless_main_window.h"

namespace tikla {
namespace {

using ::testing::ElementsAre;

class RecordingShell final : public Shell {
 public:
  void open(const std::string& target) override { opened.push_back(target); }
  std::vector<std::string> opened;
};

class FrameTest : public ::testing::Test {
 protected:
  FrameTest() : frame(w.frameControls(), shell) { frame.FormCreate("C:\\Tikla\\"); }
  ui::headless::HeadlessMainWindow w;
  RecordingShell shell;
  TfoMainFrame frame;
};

TEST_F(FrameTest, TooltipIsTheCaptionAndTheManualButtonShowsTheManualsPath) {
  EXPECT_EQ(w.tbTask.hint(), "Brannholm  Tikla  version 3.41");
  EXPECT_EQ(w.buManual.hint(), "C:\\Tikla\\4830en.pdf");
  EXPECT_FALSE(w.tbTask.visible());
}

TEST_F(FrameTest, TrayTooltipIsCutTo127Characters) {
  w.tbTask.setHint(std::string(130, 'x'));
  EXPECT_EQ(w.tbTask.hint(), std::string(127, 'x'));
}

TEST_F(FrameTest, TheTooltipAndTheMarkFollowTheStatus) {
  SyncStatus status;
  status.tooltip = "Brannholm  Tikla  version 3.41\nNo reply from A";
  status.icon = StatusIcon::kWaitingOrFailed;
  frame.ShowStatus(status);
  EXPECT_EQ(w.tbTask.hint(), status.tooltip);
  status.icon = StatusIcon::kOverdueOrStopped;
  frame.ShowStatus(status);
  frame.ShowStatus(status);
  // The mark is set again only when it changes.
  EXPECT_THAT(w.tbTask.calls,
              ElementsAre("hint Brannholm  Tikla  version 3.41", "hint " + status.tooltip,
                          "mark waiting or failed", "hint " + status.tooltip,
                          "mark overdue or stopped", "hint " + status.tooltip));
}

// A notice is shown beside the icon while the window is in the tray; with the window open its
// status bar says it.
TEST_F(FrameTest, NoticesAreShownOnlyWhileTheIconIsInTheTray) {
  frame.ShowNotice(
      {"Tikla: the clock is not synchronised", "Not synchronised since 12:00:00", true});
  w.foMain.minimize();
  frame.ShowNotice({"Tikla: the clock is in sync again", "In sync", false});
  EXPECT_THAT(w.tbTask.calls, ElementsAre("hint Brannholm  Tikla  version 3.41", "add",
                                          "notify Tikla: the clock is in sync again: In sync"));
}

// "Time Request" in the icon's menu presses the window's button, unless the button is disabled.
TEST_F(FrameTest, TimeRequestInTheIconsMenuPressesTheWindowsButton) {
  EXPECT_EQ(w.TimeRequest1.caption(), "Time Request");
  int presses = 0;
  w.buSend.onClick = [&presses] { ++presses; };
  w.TimeRequest1.click();
  EXPECT_EQ(presses, 1);
  w.buSend.setEnabled(false);
  w.TimeRequest1.click();
  EXPECT_EQ(presses, 1);
}

// "History..." in the log pane's menu and in the icon's opens the history window, in the tray too;
// a front-end without one does nothing.
TEST_F(FrameTest, HistoryInEitherMenuOpensTheHistoryWindow) {
  EXPECT_EQ(w.muHistory.caption(), "History...");
  EXPECT_EQ(w.History1.caption(), "History...");
  w.muHistory.click();  // nothing to open yet
  int opened = 0;
  frame.onShowHistory = [&opened] { ++opened; };
  w.muHistory.click();
  w.foMain.minimize();
  w.History1.click();
  EXPECT_EQ(opened, 2);
  EXPECT_TRUE(w.foMain.inTray());  // the main window stays where it is
}

TEST_F(FrameTest, MinimisingMovesTheWindowIntoTheTrayAndAClickBringsItBack) {
  w.foMain.showNormal();
  w.foMain.minimize();
  EXPECT_TRUE(w.foMain.inTray());
  EXPECT_TRUE(w.tbTask.visible());

  w.tbTask.click();
  EXPECT_FALSE(w.foMain.inTray());
  EXPECT_FALSE(w.tbTask.visible());

  w.foMain.minimize();
  w.Restore1.click();  // "Restore" in the icon's menu does the same
  EXPECT_FALSE(w.foMain.inTray());
  EXPECT_THAT(w.tbTask.calls,
              ElementsAre("hint Brannholm  Tikla  version 3.41", "add", "remove", "add", "remove"));
}

TEST_F(FrameTest, ExitClosesTheWindowAsItsCloseButtonDoes) {
  w.foMain.minimize();
  w.Exit1.click();
  EXPECT_EQ(w.foMain.closeRequests(), 1);
}

TEST_F(FrameTest, LinksOpenTheWebSiteAndTheManualWithTheShell) {
  w.laBrhm.click();
  w.buManual.click();
  EXPECT_THAT(shell.opened, ElementsAre(texts::kMakerWebAddress, "C:\\Tikla\\4830en.pdf"));
}

}  // namespace
}  // namespace tikla
