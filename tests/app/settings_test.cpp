// The settings file on virtual time: where it lives, how every key loads into its control, and
// how each change is written through to the real file at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>

#include "ini/ini_file.h"
#include "tests/app/simulation.h"

namespace tikla::sim {
namespace {

using ::testing::ElementsAre;
using ui::headless::HeadlessCheckBox;
using ui::headless::HeadlessMainWindow;
using ui::headless::HeadlessSpinEdit;
using W = HeadlessMainWindow;

// The value of a key in the settings file as it is on disk now.
std::optional<std::string> Stored(const Simulation& sim, const char* key,
                                  const char* section = "GENERAL") {
  return IniFile(sim.files.read(sim.files.settingsPath())).read(section, key);
}

class SettingsTest : public ::testing::Test {
 protected:
  // A settings file with these lines in [GENERAL].
  void general(const std::string& lines) { sim.settings("[GENERAL]\n" + lines); }
  // One checked server that answers, so that a request goes out at 53 ms.
  TimeServer& withServer() {
    sim.setRows({{"Office", "10.0.0.5", true}});
    return sim.serve("10.0.0.5");
  }

  Simulation sim;
};

TEST_F(SettingsTest, AFirstStartPlacesTheWindowFromTheScreenAndWritesOnlyWhatLoadingChanged) {
  sim.start();

  // The design size (756 x 484 with the frame) centred on the work area of a screen of
  // 1920 x 1080 with a taskbar of 40.
  const auto& window = sim.w.foMain;
  EXPECT_EQ(window.left(), 582);
  EXPECT_EQ(window.top(), 278);
  EXPECT_EQ(window.width(), 756);
  EXPECT_EQ(window.height(), 484);
  EXPECT_FALSE(window.inTray());
  // Loading changed three controls from their design values, and each wrote its key back.
  EXPECT_EQ(sim.files.read(sim.files.settingsPath()),
            "[GENERAL]\r\nERROR=0\r\nEVENTLOG=1\r\nCORRECTION=0.01\r\n");
  EXPECT_EQ(sim.form->Settings().pendingWrites(), 0u);
  EXPECT_EQ(sim.w.seInterval.text(), "60");
  EXPECT_EQ(sim.w.seChange.text(), "0");
  EXPECT_EQ(sim.w.seStratum.text(), "16");
  EXPECT_EQ(sim.w.leCorrection.text(), "0.01");
  EXPECT_EQ(sim.events.installs, 2);  // once by the switch turning on, once at the end of loading
}

// Loading that fails at start-up is shown by the top-level handler, and the start goes on: every
// key is still read, the window is placed (here in the tray), the servers are loaded, the events
// reset and the first request goes out at once. Stopping there would leave a process nobody can
// reach; stopping the loading at the first refused write would leave the keys after it unread.
TEST(SettingsStartUp, ASettingThatCannotBeStoredIsShownAndTheStartGoesOn) {
  struct Case {
    const char* name;
    bool readOnlyFile;
    const char* refusedRegistryValue;
  };
  const Case cases[] = {
      // Loading writes the minimum correction back on every start.
      {"a read-only settings file", true, nullptr},
      {"a registry that refuses the event source", false, "EventMessageFile"},
  };
  for (const Case& c : cases) {
    Simulation sim;
    sim.settings(
        "[GENERAL]\nINTERVAL=120\nMINIMIZED=1\nERROR=0\nSTRATUM=5\nSHOW=1\nCONFIRM=30\n"
        "EVENTLOG=1\nNO_SERVERS=1\n[SERVER]\nSE00=10.0.0.5\n[LOCATION]\nLO00=1Office\n");
    if (c.readOnlyFile) {
      std::filesystem::permissions(sim.files.settingsPath(), std::filesystem::perms::owner_read);
    }
    if (c.refusedRegistryValue) sim.eventLog.failValue = c.refusedRegistryValue;
    TimeServer& server = sim.serve("10.0.0.5");
    // Both from the loop, as a front-end runs them.
    sim.loop.post([&sim] {
      sim.form->FormCreate();
      sim.loop.post([&sim] { sim.form->FormActivate(); });
    });
    sim.run(1000);
    const std::string error =
        c.readOnlyFile ? "Unable to write to " + sim.files.settingsPath()
                       : "Failed to set data for '" + std::string(c.refusedRegistryValue) + "'";
    EXPECT_THAT(sim.errors, ElementsAre(error)) << c.name;
    EXPECT_TRUE(sim.w.foMain.inTray()) << c.name;
    EXPECT_EQ(sim.w.seInterval.value(), 120) << c.name;
    EXPECT_EQ(sim.w.seStratum.value(), 5) << c.name;
    EXPECT_TRUE(sim.w.muShow.checked()) << c.name;
    EXPECT_EQ(sim.form->Operator().confirmSeconds, 30) << c.name;
    ASSERT_EQ(sim.w.lbServer.count(), 1) << c.name;
    EXPECT_EQ(sim.w.lbServer.item(0), "10.0.0.5") << c.name;
    EXPECT_EQ(sim.events.resets, 1) << c.name;
    EXPECT_EQ(server.requests, 1) << c.name;
  }
}

TEST_F(SettingsTest, AnOldFileBesideTheProgramMovesIntoTheDataFolderAndIsLoaded) {
  const std::string old = sim.files.programFolder() + "TIKLA.INI";
  sim.files.write(old,
                  "[GENERAL]\nINTERVAL=120\nSTRATUM=5\nNO_SERVERS=1\n[SERVER]\nSE00=10.0.0.7\n"
                  "[LOCATION]\nLO00=1Lab\n");
  sim.start();

  EXPECT_FALSE(std::filesystem::exists(old));
  EXPECT_EQ(Stored(sim, "INTERVAL"), "120");
  EXPECT_EQ(Stored(sim, "SE00", "SERVER"), "10.0.0.7");
  EXPECT_EQ(sim.w.seInterval.text(), "120");
  EXPECT_EQ(sim.w.seStratum.text(), "5");
  ASSERT_EQ(sim.w.lbServer.count(), 1);
  EXPECT_EQ(sim.w.clbLocation.item(0), "Lab");
}

TEST_F(SettingsTest, WithFilesInBothPlacesTheDataFoldersIsUsedAndTheOldOneLeftAlone) {
  const std::string old = sim.files.programFolder() + "TIKLA.INI";
  const std::string oldText = "[GENERAL]\r\nINTERVAL=120\r\n";
  sim.files.write(old, oldText);
  general("INTERVAL=300\n");
  sim.start();

  EXPECT_EQ(sim.w.seInterval.text(), "300");
  EXPECT_EQ(sim.files.read(old), oldText);
  // Later commits don't bring it in either.
  sim.w.cbMinimized.click();
  EXPECT_EQ(sim.files.read(old), oldText);
  EXPECT_EQ(Stored(sim, "INTERVAL"), "300");
}

TEST_F(SettingsTest, WhenTheFileCannotBeOpenedNothingIsLoadedOrWrittenAndEachOpeningSaysSo) {
  std::filesystem::create_directories(sim.files.settingsPath());  // a folder where the file goes
  sim.start();

  const std::string error = "INI file error: " + sim.files.settingsPath();
  EXPECT_THAT(sim.logFrom(3), ElementsAre(error));
  EXPECT_EQ(sim.w.leCorrection.text(), "");  // the layout's values stay
  EXPECT_EQ(sim.w.seChange.text(), "60");
  EXPECT_FALSE(sim.w.cbEventLog.checked());
  EXPECT_EQ(sim.events.installs, 0);

  sim.w.cbMinimized.click();
  EXPECT_THAT(sim.logFrom(3), ElementsAre(error, error));
  EXPECT_TRUE(std::filesystem::is_directory(sim.files.settingsPath()));
}

// A file value, or nothing for an absent key.
std::optional<std::string> Value(const char* text) {
  return text ? std::optional<std::string>(text) : std::nullopt;
}

struct SwitchCase {
  const char* lines;
  HeadlessCheckBox W::*box;
  bool visible;
  bool checked;
  const char* key;
  const char* stored;  // the key's value after the start; nullptr: absent
  friend std::ostream& operator<<(std::ostream& os, const SwitchCase& c) { return os << c.lines; }
};

class SwitchTest : public SettingsTest, public ::testing::WithParamInterface<SwitchCase> {};

// A switch offered only where its _ON key says so is unchecked while hidden, whatever its own key
// says, and the stored choice stays in the file. A switch that loading turns on writes "1" back.
TEST_P(SwitchTest, LoadsVisibleAndCheckedAsTheFileSays) {
  const auto& c = GetParam();
  general(c.lines);
  sim.start();
  const HeadlessCheckBox& box = sim.w.*c.box;
  EXPECT_EQ(box.visible(), c.visible);
  EXPECT_EQ(box.checked(), c.checked);
  EXPECT_EQ(Stored(sim, c.key), Value(c.stored));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SwitchTest,
    ::testing::Values(SwitchCase{"", &W::cbMinimized, true, false, "MINIMIZED", nullptr},
                      SwitchCase{"MINIMIZED=yes\n", &W::cbMinimized, true, false, "MINIMIZED",
                                 "yes"},
                      SwitchCase{"MINIMIZED=2\n", &W::cbMinimized, true, true, "MINIMIZED", "1"},
                      SwitchCase{"MINIMIZED=0x1\n", &W::cbMinimized, true, true, "MINIMIZED", "1"},
                      SwitchCase{"DST_ON=0\nLOCAL=1\n", &W::cbDST, false, false, "LOCAL", "1"},
                      SwitchCase{"LOCAL=1\n", &W::cbDST, false, false, "LOCAL", "1"},
                      SwitchCase{"DST_ON=1\nLOCAL=1\n", &W::cbDST, true, true, "LOCAL", "1"},
                      SwitchCase{"DST_ON=1\n", &W::cbDST, true, false, "LOCAL", nullptr},
                      SwitchCase{"BRHM=1\n", &W::cbBrhm, false, false, "BRHM", "1"},
                      SwitchCase{"BRHM_ON=1\nBRHM=1\n", &W::cbBrhm, true, true, "BRHM", "1"},
                      SwitchCase{"MD5_ON=0\nMD5=1\n", &W::cbMD5, false, false, "MD5", "1"},
                      SwitchCase{"MD5_ON=1\nMD5=1\n", &W::cbMD5, true, true, "MD5", "1"},
                      SwitchCase{"EVENTLOG=0\n", &W::cbEventLog, true, false, "EVENTLOG", "0"},
                      // Not valid: the default is used, and the stored text stays.
                      SwitchCase{"EVENTLOG=on\n", &W::cbEventLog, true, true, "EVENTLOG", "on"}));

TEST_F(SettingsTest, MinimizedStartsInTheNotificationArea) {
  general("MINIMIZED=2\n");
  sim.start();
  EXPECT_TRUE(sim.w.foMain.inTray());
}

TEST_F(SettingsTest, TheLogMenuSwitchesAndTheTimeBaseLoadFromTheFile) {
  general("SHOW=1\nHUGE=7\nLT=1\n");
  sim.start();
  EXPECT_TRUE(sim.w.muShow.checked());
  EXPECT_TRUE(sim.w.muHuge.checked());
  EXPECT_TRUE(sim.form->LT);
}

struct RequestCase {
  const char* lines;
  size_t length;
  uint8_t firstByte;
  int32_t keyId;
  const char* key;
  friend std::ostream& operator<<(std::ostream& os, const RequestCase& c) { return os << c.lines; }
};

class RequestSettingsTest : public SettingsTest,
                            public ::testing::WithParamInterface<RequestCase> {};

// The key identifier and key are read only where authentication is offered; a request carries
// the authenticator only while cbMD5 is checked; only the low 8 bits of the version count.
TEST_P(RequestSettingsTest, TheRequestIsBuiltFromTheLoadedSettings) {
  const auto& c = GetParam();
  general(c.lines);
  withServer();
  sim.start();

  EXPECT_EQ(sim.form->KeyId, c.keyId);
  EXPECT_EQ(sim.form->AuthenticationKey, c.key);
  const auto requests = sim.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& bytes = requests[0].bytes;
  ASSERT_EQ(bytes.size(), c.length);
  EXPECT_EQ(bytes[0], c.firstByte);
  if (c.length == 68) {
    const auto id = static_cast<int32_t>(uint32_t{bytes[48]} << 24 | uint32_t{bytes[49]} << 16 |
                                         uint32_t{bytes[50]} << 8 | bytes[51]);
    EXPECT_EQ(id, c.keyId);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, RequestSettingsTest,
    ::testing::Values(RequestCase{"", 48, 0x1B, 0, ""},
                      RequestCase{"NTP_VERSION=259\n", 48, 0x1B, 0, ""},
                      RequestCase{"NTP_VERSION=4\n", 48, 0x23, 0, ""},
                      RequestCase{"MD5=1\nKEY_ID=77\nAUTHENTICATION=secret\n", 48, 0x1B, 0, ""},
                      RequestCase{"MD5_ON=1\nMD5=1\n", 68, 0x1B, 25281, "FJALLROSEKAM"},
                      RequestCase{"MD5_ON=1\nMD5=1\nKEY_ID=0x4D2\nAUTHENTICATION=secret\n", 68,
                                  0x1B, 1234, "secret"},
                      RequestCase{"MD5_ON=1\nMD5=0\nKEY_ID=77\n", 48, 0x1B, 77, "FJALLROSEKAM"}));

struct NumberCase {
  const char* lines;
  HeadlessSpinEdit W::*spin;
  const char* key;
  const char* shown;
  const char* stored;  // the file's value after the start
  friend std::ostream& operator<<(std::ostream& os, const NumberCase& c) { return os << c.lines; }
};

class NumberTest : public SettingsTest, public ::testing::WithParamInterface<NumberCase> {};

// A loaded value that changes the control's text is written back as the control shows it; one
// that is not valid for the field is used as the field would take it, and stays in the file.
TEST_P(NumberTest, LoadsIntoTheSpinControlWithinItsBounds) {
  const auto& c = GetParam();
  general(c.lines);
  sim.start();
  EXPECT_EQ((sim.w.*c.spin).text(), c.shown);
  EXPECT_EQ(Stored(sim, c.key), c.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, NumberTest,
    ::testing::Values(
        NumberCase{"INTERVAL=0x3C\n", &W::seInterval, "INTERVAL", "60", "0x3C"},
        NumberCase{"INTERVAL=0X78\n", &W::seInterval, "INTERVAL", "120", "120"},
        NumberCase{"INTERVAL=0x\n", &W::seInterval, "INTERVAL", "60", "0x"},
        NumberCase{"INTERVAL=1e3\n", &W::seInterval, "INTERVAL", "60", "1e3"},
        NumberCase{"INTERVAL=0\n", &W::seInterval, "INTERVAL", "1", "0"},
        NumberCase{"INTERVAL=-5\n", &W::seInterval, "INTERVAL", "60", "-5"},
        NumberCase{"INTERVAL=5000000\n", &W::seInterval, "INTERVAL", "999999", "5000000"},
        // A negative maximum correction is what a typed one is, 60 s: never "no limit".
        NumberCase{"ERROR=-5\n", &W::seChange, "ERROR", "60", "-5"},
        NumberCase{"ERROR=4294967296\n", &W::seChange, "ERROR", "9999999", "4294967296"},
        NumberCase{"ERROR=120\n", &W::seChange, "ERROR", "120", "120"},
        NumberCase{"STRATUM=0\n", &W::seStratum, "STRATUM", "1", "0"},
        NumberCase{"STRATUM=-1\n", &W::seStratum, "STRATUM", "16", "-1"},
        NumberCase{"STRATUM=99\n", &W::seStratum, "STRATUM", "16", "99"}));

TEST_F(SettingsTest, ALoadedIntervalRunsTheCycleAtThatPeriod) {
  general("INTERVAL=0x3C\n");
  withServer();
  sim.start();
  EXPECT_EQ(sim.form->tiInterval().interval(), 60u * 999u);
}

struct CorrectionCase {
  char separator;
  const char* stored;
  double value;
  const char* text;   // leCorrection's text
  const char* after;  // the file's value after the start
  friend std::ostream& operator<<(std::ostream& os, const CorrectionCase& c) {
    return os << "'" << c.separator << "' " << c.stored;
  }
};

class CorrectionTest : public SettingsTest, public ::testing::WithParamInterface<CorrectionCase> {};

// A number is written back as shown; text that is no number under the locale gives the default
// and stays in the file.
TEST_P(CorrectionTest, LoadsWithTheLocalesSeparatorAndIsWrittenBackAsShown) {
  const auto& c = GetParam();
  sim.locale.setDecimalSeparator(c.separator);
  general(std::string("CORRECTION=") + c.stored + "\n");
  sim.start();
  EXPECT_DOUBLE_EQ(sim.form->Operator().minimumCorrection, c.value);
  EXPECT_EQ(sim.w.leCorrection.text(), c.text);
  EXPECT_EQ(Stored(sim, "CORRECTION"), c.after);
}

INSTANTIATE_TEST_SUITE_P(Values, CorrectionTest,
                         ::testing::Values(CorrectionCase{'.', "0.5", 0.5, "0.5", "0.5"},
                                           CorrectionCase{'.', "0,5", 0.01, "0.01", "0,5"},
                                           CorrectionCase{',', "0,5", 0.5, "0,5", "0,5"},
                                           CorrectionCase{',', "0.5", 0.01, "0,01", "0.5"},
                                           CorrectionCase{'.', "", 0.01, "0.01", ""},
                                           CorrectionCase{'.', "abc", 0.01, "0.01", "abc"},
                                           CorrectionCase{'.', "0", 0, "0", "0"},
                                           CorrectionCase{'.', "-2.5", -2.5, "-2.5", "-2.5"},
                                           CorrectionCase{'.', "0.0000001", 1e-7, "1E-7", "1E-7"}));

TEST_F(SettingsTest, ACorrectionWrittenUnderADecimalCommaReadsAsTheDefaultUnderAPointAndStays) {
  {
    Simulation comma;
    comma.locale.setDecimalSeparator(',');
    comma.start();
    comma.w.leCorrection.enter("0,5");
    sim.settings(comma.files.read(comma.files.settingsPath()));
  }
  ASSERT_EQ(Stored(sim, "CORRECTION"), "0,5");
  sim.start();
  EXPECT_DOUBLE_EQ(sim.form->Operator().minimumCorrection, 0.01);
  EXPECT_TRUE(sim.logHas("Setting not valid: CORRECTION=0,5 (using 0.01)"));
  EXPECT_EQ(Stored(sim, "CORRECTION"), "0,5");
  // Until the operator changes the field.
  sim.w.leCorrection.enter("0.5");
  EXPECT_EQ(Stored(sim, "CORRECTION"), "0.5");
}

struct PlacementCase {
  const char* lines;
  int left, top, width, height;
  friend std::ostream& operator<<(std::ostream& os, const PlacementCase& c) {
    return os << c.lines;
  }
};

class PlacementTest : public SettingsTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(PlacementTest, TheWindowIsPlacedAsStoredButNeverSmallerThan244) {
  const auto& c = GetParam();
  general(c.lines);
  sim.start();
  const auto& window = sim.w.foMain;
  EXPECT_EQ(window.left(), c.left);
  EXPECT_EQ(window.top(), c.top);
  EXPECT_EQ(window.width(), c.width);
  EXPECT_EQ(window.height(), c.height);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PlacementTest,
    ::testing::Values(PlacementCase{"LEFT=10\nTOP=20\nWIDTH=800\nHEIGHT=600\n", 10, 20, 800, 600},
                      // A missing key takes the value of the window without a stored placement.
                      PlacementCase{"WIDTH=100\nHEIGHT=243\n", 582, 278, 244, 244},
                      PlacementCase{"WIDTH=244\nHEIGHT=245\n", 582, 278, 244, 245},
                      PlacementCase{"WIDTH=-1\nHEIGHT=0\n", 582, 278, 244, 244},
                      // Partly off the screen: as stored.
                      PlacementCase{"LEFT=1800\nTOP=-100\n", 1800, -100, 756, 484},
                      // On no monitor: moved onto the nearest work area.
                      PlacementCase{"LEFT=-5000\nTOP=99999\n", 0, 556, 756, 484},
                      PlacementCase{"LEFT=abc\nTOP=0x10\n", 582, 16, 756, 484}));

TEST_F(SettingsTest, DestroyingTheWindowSavesItsPlacement) {
  general("WIDTH=100\n");
  sim.start();
  sim.w.foMain.setLeft(-30);
  sim.w.foMain.setTop(2000);
  sim.form->FormClose();
  EXPECT_EQ(Stored(sim, "LEFT"), std::nullopt);
  sim.form->FormDestroy();
  EXPECT_EQ(Stored(sim, "LEFT"), "-30");
  EXPECT_EQ(Stored(sim, "TOP"), "2000");
  EXPECT_EQ(Stored(sim, "WIDTH"), "244");
  EXPECT_EQ(Stored(sim, "HEIGHT"), "484");
}

struct WriteCase {
  const char* name;
  std::function<void(Simulation&)> act;
  const char* key;
  const char* value;
  friend std::ostream& operator<<(std::ostream& os, const WriteCase& c) { return os << c.name; }
};

class WriteThroughTest : public SettingsTest, public ::testing::WithParamInterface<WriteCase> {};

// Every switch is offered and off, so that each control is there to be changed.
TEST_P(WriteThroughTest, EachChangeIsInTheFileAtOnce) {
  const auto& c = GetParam();
  general("DST_ON=1\nBRHM_ON=1\nMD5_ON=1\n");
  sim.start();
  c.act(sim);
  EXPECT_EQ(Stored(sim, c.key), c.value);
  EXPECT_EQ(sim.form->Settings().pendingWrites(), 0u);
  EXPECT_TRUE(sim.errors.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Controls, WriteThroughTest,
    ::testing::Values(
        WriteCase{"Interval120", [](Simulation& s) { s.w.seInterval.enter("120"); }, "INTERVAL",
                  "120"},
        // 0 is written, then the control clamps it to 1 and writes that.
        WriteCase{"Interval0", [](Simulation& s) { s.w.seInterval.enter("0"); }, "INTERVAL", "1"},
        WriteCase{"IntervalNegative", [](Simulation& s) { s.w.seInterval.enter("-5"); }, "INTERVAL",
                  "60"},
        WriteCase{"IntervalTooLarge", [](Simulation& s) { s.w.seInterval.enter("2000000"); },
                  "INTERVAL", "999999"},
        WriteCase{"Change30", [](Simulation& s) { s.w.seChange.enter("30"); }, "ERROR", "30"},
        WriteCase{"ChangeNegative", [](Simulation& s) { s.w.seChange.enter("-1"); }, "ERROR", "60"},
        WriteCase{"Stratum3", [](Simulation& s) { s.w.seStratum.enter("3"); }, "STRATUM", "3"},
        WriteCase{"StratumNegative", [](Simulation& s) { s.w.seStratum.enter("-3"); }, "STRATUM",
                  "16"},
        WriteCase{"StratumTooLarge", [](Simulation& s) { s.w.seStratum.enter("20"); }, "STRATUM",
                  "16"},
        WriteCase{"Minimized", [](Simulation& s) { s.w.cbMinimized.click(); }, "MINIMIZED", "1"},
        WriteCase{"Dst", [](Simulation& s) { s.w.cbDST.click(); }, "LOCAL", "1"},
        WriteCase{"EventLog", [](Simulation& s) { s.w.cbEventLog.click(); }, "EVENTLOG", "0"},
        WriteCase{"Brhm", [](Simulation& s) { s.w.cbBrhm.click(); }, "BRHM", "1"},
        WriteCase{"Md5", [](Simulation& s) { s.w.cbMD5.click(); }, "MD5", "1"},
        WriteCase{"Show", [](Simulation& s) { s.w.muShow.click(); }, "SHOW", "1"},
        WriteCase{"Huge", [](Simulation& s) { s.w.muHuge.click(); }, "HUGE", "1"},
        WriteCase{"Correction", [](Simulation& s) { s.w.leCorrection.enter("0.25"); }, "CORRECTION",
                  "0.25"},
        WriteCase{"CorrectionTiny", [](Simulation& s) { s.w.leCorrection.enter("0.0000001"); },
                  "CORRECTION", "1E-7"},
        WriteCase{"CorrectionComma",
                  [](Simulation& s) {
                    s.locale.setDecimalSeparator(',');
                    s.w.leCorrection.enter("0,25");
                  },
                  "CORRECTION", "0,25"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(SettingsTest, TheEventLogSwitchRegistersTheSourceBeforeItIsStored) {
  sim.start();
  const int installs = sim.events.installs;
  sim.w.cbEventLog.click();
  sim.w.cbEventLog.click();
  EXPECT_EQ(sim.events.installs, installs + 2);
  EXPECT_EQ(Stored(sim, "EVENTLOG"), "1");
}

TEST_F(SettingsTest, ANewIntervalRestartsTheIntervalTimer) {
  withServer();
  sim.start();
  sim.run(1000);
  sim.w.seInterval.enter("0");
  EXPECT_EQ(sim.form->tiInterval().interval(), 999u);
  EXPECT_TRUE(sim.form->tiInterval().enabled());
}

TEST_F(SettingsTest, TheMinimumCorrectionInUseFollowsTheText) {
  sim.start();
  sim.w.leCorrection.enter("0.5");
  EXPECT_DOUBLE_EQ(sim.form->Operator().minimumCorrection, 0.5);
}

// A number field is judged when the operator leaves it (or presses Enter), never at a keystroke:
// a value is taken and saved then; a text that is no value shows a balloon on the field, the field
// shows its last value again, and neither the value in use nor the file changes. No error reaches
// the top-level handler (whose message box would interrupt the typing).
struct FieldAccess {
  std::function<void(W&, const std::string&)> type;
  std::function<void(W&)> leave;
  std::function<void(W&)> pressEnter;
  std::function<std::string(const W&)> text;
  std::function<std::vector<std::string>(const W&)> balloons;
};

template <auto Field>
FieldAccess Access() {
  return {[](W& w, const std::string& t) { (w.*Field).type(t); }, [](W& w) { (w.*Field).leave(); },
          [](W& w) { (w.*Field).pressEnter(); }, [](const W& w) { return (w.*Field).text(); },
          [](const W& w) { return (w.*Field).balloons(); }};
}

struct TypingCase {
  const char* name;
  FieldAccess field;
  char separator;
  const char* typed;
  const char* key;
  std::optional<std::string> stored;  // the key after leaving the field (nullopt: not in the file)
  const char* balloon;                // "" for none
  const char* textAfter;
  friend std::ostream& operator<<(std::ostream& os, const TypingCase& c) { return os << c.name; }
};

class TypingTest : public SettingsTest, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(TypingTest, TheFieldIsJudgedWhenTheOperatorLeavesIt) {
  const TypingCase& c = GetParam();
  for (const bool enter : {false, true}) {
    SCOPED_TRACE(enter ? "Enter" : "leaving");
    Simulation run;
    run.locale.setDecimalSeparator(c.separator);
    run.start();
    const std::string before = run.files.read(run.files.settingsPath());
    const double minimum = run.form->Operator().minimumCorrection;
    const int interval = run.form->Operator().intervalSeconds;

    c.field.type(run.w, c.typed);
    EXPECT_EQ(run.files.read(run.files.settingsPath()), before) << "saved at the keystroke";
    EXPECT_DOUBLE_EQ(run.form->Operator().minimumCorrection, minimum);
    EXPECT_EQ(run.form->Operator().intervalSeconds, interval);
    EXPECT_TRUE(c.field.balloons(run.w).empty());

    enter ? c.field.pressEnter(run.w) : c.field.leave(run.w);
    EXPECT_EQ(Stored(run, c.key), c.stored);
    EXPECT_EQ(c.field.text(run.w), c.textAfter);
    EXPECT_TRUE(run.errors.empty());
    if (*c.balloon != '\0') {
      EXPECT_THAT(c.field.balloons(run.w), ElementsAre(c.balloon));
      EXPECT_EQ(run.files.read(run.files.settingsPath()), before);
      EXPECT_DOUBLE_EQ(run.form->Operator().minimumCorrection, minimum);
      EXPECT_EQ(run.form->Operator().intervalSeconds, interval);
    } else {
      EXPECT_TRUE(c.field.balloons(run.w).empty());
    }
    // Leaving again without typing judges nothing.
    c.field.leave(run.w);
    EXPECT_LE(c.field.balloons(run.w).size(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fields, TypingTest,
    ::testing::Values(
        TypingCase{"IntervalEmptied", Access<&W::seInterval>(), '.', "", "INTERVAL", std::nullopt,
                   "'' is not a valid integer value", "60"},
        TypingCase{"IntervalLetters", Access<&W::seInterval>(), '.', "abc", "INTERVAL",
                   std::nullopt, "'abc' is not a valid integer value", "60"},
        TypingCase{"IntervalTrailingLetter", Access<&W::seInterval>(), '.', "1x", "INTERVAL",
                   std::nullopt, "'1x' is not a valid integer value", "60"},
        TypingCase{"IntervalBeyondAnyNumber", Access<&W::seInterval>(), '.', "99999999999999999999",
                   "INTERVAL", std::nullopt, "'99999999999999999999' is not a valid integer value",
                   "60"},
        TypingCase{"Interval120", Access<&W::seInterval>(), '.', "120", "INTERVAL", "120", "",
                   "120"},
        TypingCase{"IntervalTooLargeIsClamped", Access<&W::seInterval>(), '.', "2000000",
                   "INTERVAL", "999999", "", "999999"},
        TypingCase{"IntervalZeroIsClamped", Access<&W::seInterval>(), '.', "0", "INTERVAL", "1", "",
                   "1"},
        TypingCase{"MaxCorrectionLetters", Access<&W::seChange>(), '.', "abc", "ERROR", "0",
                   "'abc' is not a valid integer value", "0"},
        TypingCase{"StratumEmptied", Access<&W::seStratum>(), '.', "", "STRATUM", std::nullopt,
                   "'' is not a valid integer value", "16"},
        TypingCase{"CorrectionEmptied", Access<&W::leCorrection>(), '.', "", "CORRECTION", "0.01",
                   "'' is not a valid floating point value", "0.01"},
        TypingCase{"CorrectionLetters", Access<&W::leCorrection>(), '.', "abc", "CORRECTION",
                   "0.01", "'abc' is not a valid floating point value", "0.01"},
        TypingCase{"CorrectionCommaWherePoint", Access<&W::leCorrection>(), '.', "0,5",
                   "CORRECTION", "0.01", "'0,5' is not a valid floating point value", "0.01"},
        TypingCase{"CorrectionTooLarge", Access<&W::leCorrection>(), '.', "1E400", "CORRECTION",
                   "0.01", "'1E400' is not a valid floating point value", "0.01"},
        TypingCase{"CorrectionPoint", Access<&W::leCorrection>(), '.', "0.5", "CORRECTION", "0.5",
                   "", "0.5"},
        TypingCase{"CorrectionComma", Access<&W::leCorrection>(), ',', "0,5", "CORRECTION", "0,5",
                   "", "0,5"}),
    [](const auto& p) { return std::string(p.param.name); });

// Keystrokes on the way to a value are not values: "1" on the way to "120" never becomes the
// interval.
TEST_F(SettingsTest, OnlyTheTextTheOperatorLeavesIsTaken) {
  withServer();
  sim.start();
  sim.run(1000);
  const uint32_t interval = sim.form->tiInterval().interval();
  for (const char* keystroke : {"", "1", "12", "120"}) sim.w.seInterval.type(keystroke);
  EXPECT_EQ(sim.form->tiInterval().interval(), interval);
  EXPECT_EQ(Stored(sim, "INTERVAL"), std::nullopt);
  sim.w.seInterval.leave();
  EXPECT_EQ(Stored(sim, "INTERVAL"), "120");
  EXPECT_EQ(sim.form->tiInterval().interval(), 120u * 999u);
}

// Closing the window judges what was typed and not yet left: a value is saved, a text that is no
// value is not (and no balloon shows on a closing window).
TEST_F(SettingsTest, ClosingTheWindowJudgesWhatWasTyped) {
  sim.start();
  sim.w.seChange.type("30");
  sim.w.leCorrection.type("abc");
  sim.form->FormClose();
  EXPECT_EQ(Stored(sim, "ERROR"), "30");
  EXPECT_EQ(Stored(sim, "CORRECTION"), "0.01");
  EXPECT_EQ(sim.w.leCorrection.text(), "0.01");
  EXPECT_TRUE(sim.w.leCorrection.balloons().empty());
  EXPECT_TRUE(sim.errors.empty());
}

// A refused commit is shown by the top-level handler and the rest of the handler is skipped; the
// write is not lost but goes out with the next commit that succeeds.
TEST_F(SettingsTest, AWriteRefusedBySystemIsReportedAndCommittedLater) {
  withServer();
  sim.start();
  sim.run(1000);
  const auto path = std::filesystem::path(sim.files.settingsPath());
  const std::string before = sim.files.read(path.string());
  const auto perms = std::filesystem::status(path).permissions();
  std::filesystem::permissions(path, std::filesystem::perms::owner_read);  // read-only
  const uint32_t interval = sim.form->tiInterval().interval();

  sim.loop.post([this] { sim.w.seInterval.enter("5"); });
  sim.run(1);
  EXPECT_THAT(sim.errors, ElementsAre("Unable to write to " + sim.files.settingsPath()));
  EXPECT_EQ(sim.files.read(path.string()), before);
  EXPECT_EQ(sim.form->tiInterval().interval(), interval);  // RestartTimers did not run

  std::filesystem::permissions(path, perms);
  sim.w.cbMinimized.click();
  EXPECT_EQ(Stored(sim, "INTERVAL"), "5");
  EXPECT_EQ(Stored(sim, "MINIMIZED"), "1");
}

// The time base a reply changes is written without a reopen: it reaches the file with the next
// commit.
TEST_F(SettingsTest, TheTimeBaseAReplyChangesIsCommittedWithTheNextWrite) {
  general("BRHM_ON=1\nBRHM=1\n");
  withServer().referenceId = {'B', 'R', 'H', 0x22};
  sim.start();
  sim.run(200);
  ASSERT_TRUE(sim.form->LT);
  EXPECT_EQ(Stored(sim, "LT"), std::nullopt);
  EXPECT_EQ(sim.form->Settings().pendingWrites(), 1u);

  sim.w.cbMinimized.click();
  EXPECT_EQ(Stored(sim, "LT"), "1");
  EXPECT_EQ(Stored(sim, "MINIMIZED"), "1");
}

// A value that is not valid for its key: a line names the key, the stored text and the value used,
// and the file keeps the text through the start, the save of the list and the window's end, so
// that a limit the operator set is never quietly turned into another one.
TEST(InvalidSettings, AreNamedInTheLogAndStayInTheFile) {
  struct Case {
    const char* key;
    const char* stored;
    const char* line;
  };
  const Case cases[] = {
      {"ERROR", "-7", "Setting not valid: ERROR=-7 (using 60)"},
      {"ERROR", "4294967296", "Setting not valid: ERROR=4294967296 (using 9999999)"},
      {"ERROR", "ten", "Setting not valid: ERROR=ten (using 0)"},
      {"STRATUM", "-1", "Setting not valid: STRATUM=-1 (using 16)"},
      {"INTERVAL", "0", "Setting not valid: INTERVAL=0 (using 1)"},
      {"INTERVAL", "1e3", "Setting not valid: INTERVAL=1e3 (using 60)"},
      {"MINIMIZED", "yes", "Setting not valid: MINIMIZED=yes (using 0)"},
      {"EVENTLOG", "on", "Setting not valid: EVENTLOG=on (using 1)"},
      {"LT", "", "Setting not valid: LT= (using 0)"},
      {"CORRECTION", "0,5", "Setting not valid: CORRECTION=0,5 (using 0.01)"},
      {"LEFT", "abc", "Setting not valid: LEFT=abc (using 582)"},
      {"KEY_ID", "x", "Setting not valid: KEY_ID=x (using 25281)"},
      {"NTP_VERSION", "four", "Setting not valid: NTP_VERSION=four (using 3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Simulation sim;
    sim.settings(std::string("[GENERAL]\r\nMD5_ON=1\r\n") + c.key + "=" + c.stored + "\r\n");
    sim.start();
    EXPECT_EQ(sim.countLines("Setting not valid"), 1);
    EXPECT_TRUE(sim.logHas(c.line));
    sim.form->FormClose();
    sim.form->FormDestroy();
    EXPECT_EQ(Stored(sim, c.key), c.stored);
  }
}

// Valid values give no line, whatever their spelling.
TEST_F(SettingsTest, ValidValuesGiveNoLine) {
  general(
      "INTERVAL=0x3C\nERROR=+30\nSTRATUM=16\nMINIMIZED=2\nEVENTLOG=0\nCORRECTION=-1\n"
      "LEFT=-5000\nWIDTH=100\nNTP_VERSION=259\nLT=0X0\n");
  sim.start();
  EXPECT_EQ(sim.countLines("Setting not valid"), 0);
}

// The operator's change of the field replaces the stored text, also with the value in use once
// it is a change.
TEST_F(SettingsTest, ChangingTheFieldReplacesATextThatIsNotValid) {
  general("ERROR=-7\nSTRATUM=x\n");
  sim.start();
  ASSERT_EQ(sim.w.seChange.text(), "60");
  sim.w.seChange.enter("30");
  EXPECT_EQ(Stored(sim, "ERROR"), "30");
  sim.w.seStratum.enter("5");
  sim.w.seStratum.enter("16");
  EXPECT_EQ(Stored(sim, "STRATUM"), "16");
}

// What the file's bytes are before and after the same start, edits and end.
std::string RunAndEnd(const std::string& file, Simulation& sim) {
  sim.settings(file);
  sim.serve("10.0.0.5");
  sim.start();
  sim.run(200);
  sim.w.cbMinimized.click();
  sim.w.edLocation.type("Backup");
  sim.w.edServer.type("10.0.0.6");
  sim.w.buAdd.click();
  sim.form->FormClose();
  sim.form->FormDestroy();
  return sim.files.read(sim.files.settingsPath());
}

std::string Utf16(const std::string& ascii, bool bigEndian) {
  std::string bytes;
  for (const char c : ascii) {
    bytes += bigEndian ? '\0' : c;
    bytes += bigEndian ? c : '\0';
  }
  return bytes;
}

// A settings file in UTF-16 (big-endian with its mark, either order without one) or with CR line
// ends is read like any other and written back in its own form: the same keys, the same list,
// nothing appended in another encoding.
TEST(SettingsFileForms, EachIsReadAndWrittenBackInItsOwnForm) {
  struct Case {
    const char* name;
    std::string (*form)(const std::string& crlfText);
  };
  const Case cases[] = {
      {"UTF-16BE with its mark", [](const std::string& t) { return "\xFE\xFF" + Utf16(t, true); }},
      {"UTF-16LE without a mark", [](const std::string& t) { return Utf16(t, false); }},
      {"UTF-16BE without a mark", [](const std::string& t) { return Utf16(t, true); }},
      {"CR line ends",
       [](const std::string& t) {
         std::string cr;
         for (const char c : t) {
           if (c != '\n') cr += c;
         }
         return cr;
       }},
  };
  const std::string text =
      "[GENERAL]\r\nINTERVAL=45\r\nNO_SERVERS=1\r\n[SERVER]\r\nSE00=10.0.0.5\r\n"
      "[LOCATION]\r\nLO00=1Office\r\n";
  Simulation plain;
  const std::string plainAfter = RunAndEnd(text, plain);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Simulation sim;
    EXPECT_EQ(RunAndEnd(c.form(text), sim), c.form(plainAfter));
    EXPECT_EQ(sim.log(), plain.log());
    EXPECT_EQ(sim.w.seInterval.text(), "45");
  }
  EXPECT_FALSE(plain.logHas("FATAL ERROR"));
}

// A file that is not a settings file at all is not written to: one line says why, the program runs
// on the defaults, and the file keeps every byte through edits and the end.
TEST(SettingsFileForms, AFileThatIsNoSettingsFileIsNeverWritten) {
  std::string binary;
  for (int i = 0; i < 512; ++i) binary += static_cast<char>((i * 37 + 11) & 0xFF);
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;  // nullptr: any
  };
  const Case cases[] = {
      {"binary", binary, nullptr},
      {"a NUL in a section header",
       std::string("[GEN\0ERAL]\r\nINTERVAL=30\r\nNO_SERVERS=1\r\n", 38),
       "character 0x00 in line 1"},
      {"a NUL character in UTF-16",
       std::string("\xFF\xFE") + Utf16("[GENERAL]\r\nINTERVAL=30\r\nK=", false) +
           std::string("\0\0", 2) + Utf16("\r\n", false),
       "character 0x00 in line 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Simulation sim;
    sim.settings(c.bytes);
    sim.start();
    const std::string prefix =
        "INI file error: " + sim.files.settingsPath() + " (not a settings file: ";
    EXPECT_EQ(sim.countLines("INI file error"), 1);
    if (c.reason) {
      EXPECT_TRUE(
          sim.logHas(prefix + c.reason + "); running on the defaults, the file is not written"));
    } else {
      EXPECT_EQ(sim.countLines(prefix), 1);
    }
    EXPECT_EQ(sim.w.seInterval.text(), "60");
    EXPECT_EQ(sim.w.seChange.text(), "0");
    EXPECT_EQ(sim.w.leCorrection.text(), "0.01");
    EXPECT_TRUE(sim.w.cbEventLog.checked());
    EXPECT_THAT(sim.w.lbServer.count(), 1);
    sim.w.cbMinimized.click();
    sim.w.clbLocation.toggleCheck(0);
    sim.form->FormClose();
    sim.form->FormDestroy();
    EXPECT_EQ(sim.countLines("INI file error"), 1);
    EXPECT_EQ(sim.files.read(sim.files.settingsPath()), c.bytes);
    EXPECT_TRUE(sim.errors.empty());
  }
}

// A commit's temporary file left by a killed process is removed at the start, whatever process has
// its id now; a second instance, which ends at once, leaves alone what may be the running first
// instance's commit.
TEST_F(SettingsTest, OnlyTheSoleInstanceRemovesTheSettingsFilesTemporaryFiles) {
  for (const bool otherRunning : {true, false}) {
    SCOPED_TRACE(otherRunning);
    Simulation run;
    run.settings("[GENERAL]\r\n");
    const std::string leftover = run.files.settingsPath() + ".1.1.tmp";
    run.files.write(leftover, "half");
    run.instance.otherRunning = otherRunning;
    run.start();
    EXPECT_EQ(run.files.fileExists(leftover), otherRunning);
  }
}

// A second start ends at once: it loads nothing, shows no window, asks no server, and leaves the
// settings file (byte for byte) and the event log to the instance that runs.
TEST_F(SettingsTest, ASecondInstanceEndsWithoutWritingSettingsOrEvents) {
  const std::string file = "[GENERAL]\r\nLEFT=100\r\nTOP=60\r\nEVENTLOG=1\r\nINTERVAL=30\r\n";
  sim.settings(file);
  sim.setRows({{"Office", "10.0.0.5", true}});
  sim.serve("10.0.0.5");
  sim.instance.otherRunning = true;
  sim.start();
  EXPECT_TRUE(sim.form->SecondInstance());
  EXPECT_TRUE(sim.loop.quitRequested());
  EXPECT_FALSE(sim.w.foMain.shown());
  EXPECT_FALSE(sim.w.tbTask.visible());
  sim.form->FormClose();
  sim.form->FormDestroy();
  EXPECT_EQ(sim.files.read(sim.files.settingsPath()), file);
  EXPECT_TRUE(sim.eventLog.written.empty());
  EXPECT_TRUE(sim.requests().empty());
  EXPECT_TRUE(sim.errors.empty());
}

}  // namespace
}  // namespace tikla::sim
