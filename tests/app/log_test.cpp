// The log pane: the row limit, the help text and the pane's menu.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/app/simulation.h"

namespace tikla::sim {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// One checked server that answers, started and run 200 ms so that the first exchange has already
// left its lines in the pane; tests that count rows clear the pane first.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim.setRows({{"A", "10.0.0.5", true}});
    sim.serve("10.0.0.5");
    sim.start();
    sim.run(200);  // the first exchange is over
  }
  void addLines(int count) {
    for (int i = 0; i < count; ++i) sim.form->AddLine("line " + std::to_string(i));
  }

  Simulation sim;
};

// The limit is 500 rows: the 501st line does not push out the oldest one but empties the pane, so
// only the new line remains.
TEST_F(LogTest, At500RowsThePaneIsEmptiedAndHoldsOnlyTheNewLine) {
  sim.w.Memo1.clear();
  addLines(500);
  EXPECT_EQ(sim.w.Memo1.rowCount(), 500);
  sim.form->AddLine("the next");
  EXPECT_THAT(sim.log(), ElementsAre("the next"));
}

// At ten characters per row a 45-character line wraps to five rows (45 / 10, rounded up), so 495 +
// 5 = 500 rows: the limit counts rows, not lines.
TEST_F(LogTest, WrappedLinesCountOncePerRow) {
  sim.w.Memo1.clear();
  sim.w.Memo1.setWidthChars(10);
  addLines(495);
  sim.form->AddLine(std::string(45, 'x'));  // five rows: 500 in all
  EXPECT_EQ(sim.w.Memo1.rowCount(), 500);
  sim.form->AddLine("the next");
  EXPECT_THAT(sim.log(), ElementsAre("the next"));
}

// With Show All data on, every AddDetail reaches the pane, and 700 of them must still stay within
// kMaxLogRows.
TEST_F(LogTest, DetailLinesKeepTheLimitToo) {
  sim.w.muShow.setChecked(true);
  sim.w.Memo1.clear();
  for (int i = 0; i < 700; ++i) sim.form->AddDetail("detail");
  EXPECT_LE(sim.w.Memo1.rowCount(), TfoMain::kMaxLogRows);
}

// The Huge menu item lifts the row limit, and its state is saved to the settings file as HUGE=1.
TEST_F(LogTest, WithHugeBufferThePaneGrowsWithoutLimit) {
  sim.w.muHuge.click();
  EXPECT_TRUE(sim.w.muHuge.checked());
  addLines(1200);
  EXPECT_GE(sim.w.Memo1.rowCount(), 1200);
  EXPECT_THAT(sim.files.read(sim.files.settingsPath()), HasSubstr("HUGE=1"));
}

// Details are dropped while Show All data is off. Turning it on empties the pane and is saved as
// SHOW=1.
TEST_F(LogTest, DetailLinesAppearOnlyWithShowAllData) {
  sim.form->AddDetail("hidden");
  EXPECT_FALSE(sim.logHas("hidden"));
  sim.w.muShow.click();
  EXPECT_TRUE(sim.log().empty());  // switching it empties the pane
  sim.form->AddDetail("shown");
  EXPECT_THAT(sim.log(), ElementsAre("shown"));
  EXPECT_THAT(sim.files.read(sim.files.settingsPath()), HasSubstr("SHOW=1"));
}

// The socket is closed before its address is set, and CurServer 0 picks the row whose location the
// label shows.
TEST_F(LogTest, TheServerLabelIsABlankTheLocationAndTheAddressInBrackets) {
  sim.setRows({{"My time server", "192.168.1.237", true}});
  sim.form->CurServer = 0;
  sim.form->wsNTP().Close();
  sim.form->wsNTP().SetAddr("192.168.1.237");
  EXPECT_EQ(sim.form->ServerLabel(), " My time server[192.168.1.237]");
}

// The 600 lines overflow the pane first, yet help still leaves exactly its own 52 lines.
TEST_F(LogTest, HelpReplacesThePaneWith52LinesAndPostponesTheNextRequest) {
  sim.w.Memo1.clear();
  addLines(600);
  sim.run(1000);
  sim.w.Help1.click();

  const auto lines = sim.log();
  ASSERT_EQ(lines.size(), 52u);
  EXPECT_EQ(lines[0], "Brannholm  Tikla  version 3.41");
  EXPECT_EQ(lines[1], std::string(30, '='));
  EXPECT_EQ(lines[3], "Program: " + sim.files.programFolder());
  EXPECT_EQ(lines[4], "Data:    " + sim.files.allUsers() + sim.files.separator() + "Brannholm" +
                          sim.files.separator() + "Tikla" + sim.files.separator());
  EXPECT_EQ(lines[20], " Server URL or IP address, e.g. 192.168.1.237 ");
  EXPECT_EQ(lines[22], "Time Request");
  EXPECT_EQ(lines[27], " No correction if time error less than value, e.g. 0.01(s)");
  EXPECT_EQ(lines[34], " Only accept time servers with name BRH*");
  EXPECT_EQ(lines[51], " If checked then show all data, else only show time T5");

  // The periodic request waits five minutes from now.
  EXPECT_EQ(sim.form->tiInterval().interval(), 300000u);
  // The click comes at 1.2 s after the 12:00:00 start, and 1.2 s + 300 s gives 12:05:01.2.
  EXPECT_THAT(sim.w.poNext.caption(), StartsWith("Next sync: 12.12.2026 12:05:01"));
  const size_t before = sim.requests().size();
  // After 299 s nothing new has gone out; 2 s more crosses the five-minute mark and exactly one
  // request follows.
  sim.run(299000);
  EXPECT_EQ(sim.requests().size(), before);
  sim.run(2000);
  EXPECT_EQ(sim.requests().size(), before + 1);

  // The next line is simply appended.
  sim.form->AddLine("after");
  // 52 help lines, plus the request's result line and "after", make 54.
  EXPECT_EQ(sim.log().size(), 54u);  // the request's result line, then this one
}

// Help sets the interval the timer already has: the countdown starts again all the same, so the
// request comes when "Next sync" says.
TEST_F(LogTest, HelpAgainWithinFiveMinutesPostponesTheRequestAgain) {
  sim.w.Help1.click();  // at 200 ms
  sim.run(120000);
  const size_t before = sim.requests().size();
  sim.w.Help1.click();  // at 120 200 ms
  // The second click at 120.2 s restarts the 300 s countdown: 120.2 + 300 = 420.2 s, which is
  // 12:07:00.2.
  EXPECT_THAT(sim.w.poNext.caption(), StartsWith("Next sync: 12.12.2026 12:07:00"));
  sim.run(299000);
  EXPECT_EQ(sim.requests().size(), before);
  sim.run(2000);
  EXPECT_EQ(sim.requests().size(), before + 1);
}

TEST(LogLocaleTest, TheHelpTextUsesTheLocalesDecimalSeparator) {
  Simulation sim;
  sim.locale.setDecimalSeparator(',');
  sim.setRows({});
  sim.start();
  sim.form->ShowHelp();
  EXPECT_EQ(sim.log().at(27), " No correction if time error less than value, e.g. 0,01(s)");
}

// The old, longer content must leave no trailing bytes. The dialog opens in the data folder, given
// without a trailing separator.
TEST_F(LogTest, SaveToFileWritesEveryLineWithCrLf) {
  sim.w.Memo1.clear();
  sim.form->AddLine("first");
  sim.form->AddLine("second");
  const std::string path = (sim.files.root() / "saved.txt").string();
  sim.files.write(path, "old content that is longer");
  sim.w.SaveDialog1.answerNext(path);
  sim.w.muSave.click();
  EXPECT_EQ(sim.files.read(path), "first\r\nsecond\r\n");
  EXPECT_EQ(
      sim.w.SaveDialog1.lastInitialFolder(),
      sim.files.allUsers() + sim.files.separator() + "Brannholm" + sim.files.separator() + "Tikla");
}

TEST_F(LogTest, CancellingTheSaveDialogWritesNothing) {
  // With no answer queued the dialog reports a cancel, so nothing is written.
  sim.w.muSave.click();  // no answer queued: cancelled
  EXPECT_FALSE(sim.files.fileExists((sim.files.root() / "saved.txt").string()));
}

// The failure to create the file escapes the menu click as a runtime_error, and the pane keeps
// every line it had.
TEST_F(LogTest, AFileThatCannotBeCreatedIsReportedAndThePaneIsKept) {
  const auto before = sim.log();
  sim.w.SaveDialog1.answerNext((sim.files.root() / "no such folder" / "saved.txt").string());
  try {
    sim.w.muSave.click();
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), StartsWith("Cannot create file \""));
  }
  EXPECT_EQ(sim.log(), before);
}

TEST_F(LogTest, ClearEmptiesThePane) {
  sim.w.Clear1.click();
  EXPECT_TRUE(sim.log().empty());
}

}  // namespace
}  // namespace tikla::sim
