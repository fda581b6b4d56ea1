// The server list on virtual time: loading it from the settings file, the editing panel, and
// saving it with one commit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include "app/form_texts.h"
#include "ini/ini_file.h"
#include "tests/app/simulation.h"

namespace tikla::sim {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The entry the list holds until a file with servers is loaded.
const std::string kDesign =
    std::string("0|") + texts::kDefaultLocation + "|" + texts::kDefaultServer;

// Reads the settings file from the simulation's files on every call and parses it again, so it
// always sees the latest save; std::nullopt means the file lacks the section or key, which is how
// the tests tell "never saved" from a stored value.
std::optional<std::string> Stored(const Simulation& sim, const char* section,
                                  const std::string& key) {
  return IniFile(sim.files.read(sim.files.settingsPath())).read(section, key);
}

// The list as the operator sees it, a row as "flag|location|address".
std::vector<std::string> Rows(const Simulation& sim) {
  std::vector<std::string> rows;
  // The location and server lists must always hold the same number of rows; a mismatch fails the
  // test, but the loop still walks the location list's count.
  EXPECT_EQ(sim.w.clbLocation.count(), sim.w.lbServer.count());
  for (int i = 0; i < sim.w.clbLocation.count(); ++i) {
    rows.push_back(std::string(sim.w.clbLocation.checked(i) ? "1|" : "0|") +
                   sim.w.clbLocation.item(i) + "|" + sim.w.lbServer.item(i));
  }
  return rows;
}

// The list as the settings file holds it, in the same form.
std::vector<std::string> StoredRows(const Simulation& sim) {
  const IniFile file(sim.files.read(sim.files.settingsPath()));
  std::vector<std::string> rows;
  // Without NO_SERVERS the count is 0, so a file that was never saved gives no rows; std::stoi
  // throws on text that isn't a number, so this reader suits only counts the program wrote itself.
  const int count = std::stoi(file.read("GENERAL", "NO_SERVERS").value_or("0"));
  for (int i = 0; i < count; ++i) {
    // Indexes below 10 get a leading zero and the rest are written as they are: 0 gives "00", 9
    // gives "09", 10 gives "10", 100 gives "100".
    const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
    const std::string location = file.read("LOCATION", "LO" + number).value_or("?");
    // The first character of a stored location is the check flag and the rest is the name, so
    // "0Backup" becomes "0|Backup|..."; a missing key reads "?", which shows up as "?||?" when
    // both keys are missing.
    rows.push_back(location.substr(0, 1) + "|" + location.substr(1) + "|" +
                   file.read("SERVER", "SE" + number).value_or("?"));
  }
  return rows;
}

// Builds a settings file with LF line endings from whole "KEY=value" lines; the count is passed as
// text so cases can store counts such as "two", "0x2" or "-1".
std::string Sections(const std::vector<std::string>& servers,
                     const std::vector<std::string>& locations, const std::string& count) {
  std::string text = "[GENERAL]\nNO_SERVERS=" + count + "\n[SERVER]\n";
  for (const auto& s : servers) text += s + "\n";
  text += "[LOCATION]\n";
  for (const auto& l : locations) text += l + "\n";
  return text;
}

// Each test gets a fresh simulation whose form is already wired to the headless window sim.w.
class ServerListTest : public ::testing::Test {
 protected:
  // Selects the row and opens it for editing, as the operator does before Insert, Replace and
  // Delete: a click switches the panel off, Edit on an unchecked row switches it on.
  void selectAndEdit(int row) {
    sim.w.lbServer.clickRow(row);
    sim.w.buEdit.click();
  }
  // True only when all six editing controls are enabled, and panelOff only when all six are
  // disabled, so a half-enabled panel fails both checks.
  bool panelOn() const {
    return sim.w.buDelete.enabled() && sim.w.buInsert.enabled() && sim.w.buAdd.enabled() &&
           sim.w.buReplace.enabled() && sim.w.edLocation.enabled() && sim.w.edServer.enabled();
  }
  bool panelOff() const {
    return !sim.w.buDelete.enabled() && !sim.w.buInsert.enabled() && !sim.w.buAdd.enabled() &&
           !sim.w.buReplace.enabled() && !sim.w.edLocation.enabled() && !sim.w.edServer.enabled();
  }
  // Only fills the two boxes; the list changes only when a button such as Insert, Add or Replace
  // is clicked afterwards.
  void typeEntry(const std::string& location, const std::string& server) {
    sim.w.edLocation.type(location);
    sim.w.edServer.type(server);
  }

  Simulation sim;
};

TEST_F(ServerListTest, AFirstStartShowsTheDesignEntryUncheckedAndCheckingItSavesIt) {
  sim.start();
  EXPECT_THAT(Rows(sim), ElementsAre(kDesign));
  // With the only row unchecked, the log from its fourth line on holds just the fatal stop once
  // 3001 ms of virtual time have passed.
  sim.run(3001);
  EXPECT_THAT(sim.logFrom(3), ElementsAre("FATAL ERROR", "**NO MORE REQUESTS**"));
  // Starting alone writes nothing: the key is stored only after the operator changes the list.
  EXPECT_EQ(Stored(sim, "GENERAL", "NO_SERVERS"), std::nullopt);

  // Checking the row saves the whole list at once: a count of 1, the default server under SE00,
  // and the default location under LO00 with a "1" flag in front.
  sim.w.clbLocation.toggleCheck(0);
  EXPECT_EQ(Stored(sim, "GENERAL", "NO_SERVERS"), "1");
  EXPECT_EQ(Stored(sim, "SERVER", "SE00"), texts::kDefaultServer);
  EXPECT_EQ(Stored(sim, "LOCATION", "LO00"), "1Brannholms time server");
  // A check mark takes part in the next selection; it doesn't start a request by itself.
  EXPECT_TRUE(sim.requests().empty());
  // The time-out timer stays off, so the check mark alone doesn't reopen the stopped cycle.
  EXPECT_FALSE(sim.form->tiTimeout().enabled());
}

// One way a settings file can be written, and the rows it must load as; operator<< lets gtest
// print the case by its name.
struct LoadCase {
  const char* name;
  std::string file;
  std::vector<std::string> rows;
  friend std::ostream& operator<<(std::ostream& os, const LoadCase& c) { return os << c.name; }
};

class LoadTest : public ServerListTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadTest, LoadsTheEntriesThatHaveAnAddressWithTheirOwnFlags) {
  sim.settings(GetParam().file);
  sim.start();
  EXPECT_THAT(Rows(sim), ElementsAreArray(GetParam().rows));
}

// Cases that show the rules for loading: an entry with an empty or missing address is dropped, and
// later ones keep the flag stored under their own index (LO02 stays with SE02); a missing location
// means checked with no name; any flag other than '0' checks the row; the count limits the rows,
// and "0x2" reads as 2; section and key names match in any case; a count of zero keeps the design
// entry.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadTest,
    ::testing::Values(
        LoadCase{"FlagsAndNames",
                 Sections({"SE00=10.0.0.5", "SE01=192.168.1.237"}, {"LO00=1Office", "LO01=0Backup"},
                          "2"),
                 {"1|Office|10.0.0.5", "0|Backup|192.168.1.237"}},
        // An absent location reads "-": checked, no name.
        LoadCase{"LocationAbsent",
                 Sections({"SE00=a", "SE01=b", "SE02=c", "SE03=d"},
                          {"LO00=0A", "LO01=0B", "LO02=0C"}, "4"),
                 {"0|A|a", "0|B|b", "0|C|c", "1||d"}},
        LoadCase{"FlagOnly", Sections({"SE00=a"}, {"LO00=0"}, "1"), {"0||a"}},
        // Present but empty: no flag character, so not checked.
        LoadCase{"LocationEmpty", Sections({"SE00=a"}, {"LO00="}, "1"), {"0||a"}},
        LoadCase{"AnyOtherFlagChecks", Sections({"SE00=a"}, {"LO00=xLab"}, "1"), {"1|Lab|a"}},
        LoadCase{"EmptyAddressCloses",
                 Sections({"SE00=a", "SE01=", "SE02=c"}, {"LO00=1A", "LO01=1B", "LO02=0C"}, "3"),
                 {"1|A|a", "0|C|c"}},
        LoadCase{"MissingAddressCloses",
                 Sections({"SE00=a", "SE02=c"}, {"LO00=0A", "LO01=1B", "LO02=1C"}, "3"),
                 {"0|A|a", "1|C|c"}},
        LoadCase{"CountBeyondTheKeys", Sections({"SE00=a"}, {"LO00=1A"}, "5"), {"1|A|a"}},
        LoadCase{"KeysBeyondTheCount",
                 Sections({"SE00=a", "SE01=b"}, {"LO00=1A", "LO01=1B"}, "1"),
                 {"1|A|a"}},
        LoadCase{"HexadecimalCount",
                 Sections({"SE00=a", "SE01=b"}, {"LO00=1A", "LO01=1B"}, "0x2"),
                 {"1|A|a", "1|B|b"}},
        LoadCase{"NamesInAnyCase",
                 "[general]\nno_servers=1\n[Server]\nse00=a\n[location]\nLo00=1A\n",
                 {"1|A|a"}},
        LoadCase{"CountZero", Sections({"SE00=a"}, {"LO00=1A"}, "0"), {kDesign}},
        // A count that is not valid: the rows that are there.
        LoadCase{"CountNotANumber", Sections({"SE00=a"}, {"LO00=1A"}, "two"), {"1|A|a"}},
        // Nothing has an address: the list is emptied, and the cycle has nothing to ask.
        LoadCase{"NoAddressAtAll", Sections({}, {"LO00=1A"}, "1"), {}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ServerListTest, ALongLocationKeepsCharacters2To1000) {
  std::string value = "1";
  // Appends 'a' to 'z' over and over after the flag "1" until the value is 1500 characters long.
  for (int i = 0; value.size() < 1500; ++i) value += static_cast<char>('a' + i % 26);
  sim.settings(
      Sections({"SE00=a", "SE01=b"}, {"LO00=" + value, "LO01=0" + value.substr(1, 999)}, "2"));
  sim.start();
  ASSERT_EQ(sim.w.clbLocation.count(), 2);
  // Row 0 keeps only the 999 characters after the flag; the rest of the 1500 are dropped.
  EXPECT_EQ(sim.w.clbLocation.item(0), value.substr(1, 999));
  EXPECT_TRUE(sim.w.clbLocation.checked(0));
  EXPECT_EQ(sim.w.clbLocation.item(1), value.substr(1, 999));  // exactly 1000: all of it
  EXPECT_FALSE(sim.w.clbLocation.checked(1));
}

TEST_F(ServerListTest, DeletingEveryEntryStoresCountZeroAndTheNextStartShowsTheDesignEntry) {
  sim.settings(Sections({"SE00=10.0.0.5", "SE01=10.0.0.6"}, {"LO00=0A", "LO01=0B"}, "2"));
  sim.start();
  for (int i = 0; i < 2; ++i) {
    // Row 0 is chosen both times, because deleting it moves the next row up into its place.
    selectAndEdit(0);
    sim.w.buDelete.click();
  }
  EXPECT_TRUE(Rows(sim).empty());
  // The delete saves a count of 0 and leaves the SE01 and LO01 keys in the file, so only the count
  // says how many rows there are.
  EXPECT_EQ(Stored(sim, "GENERAL", "NO_SERVERS"), "0");
  EXPECT_EQ(Stored(sim, "SERVER", "SE01"), "10.0.0.6");  // the old keys stay
  EXPECT_EQ(Stored(sim, "LOCATION", "LO01"), "0B");

  // A second start from the saved text shows the design entry, as a count of zero does when the
  // file is loaded.
  Simulation next;
  next.settings(sim.files.read(sim.files.settingsPath()));
  next.start();
  EXPECT_THAT(Rows(next), ElementsAre(kDesign));
}

TEST_F(ServerListTest, InsertPutsTheNewEntryBeforeTheSelectedOneAndTheFlagsMoveWithTheRows) {
  sim.setRows({{"A", "a", true}, {"B", "b", false}, {"C", "c", false}, {"D", "d", true}});
  sim.start();
  // Opening C fills the boxes with its texts, as the next two checks show, before they are
  // overwritten.
  selectAndEdit(2);
  EXPECT_EQ(sim.w.edLocation.text(), "C");
  EXPECT_EQ(sim.w.edServer.text(), "c");
  typeEntry("New", "10.0.0.9");
  // The new entry goes in at index 2, unchecked, and C and D move down with their own flags.
  sim.w.buInsert.click();

  const std::vector<std::string> rows = {"1|A|a", "0|B|b", "0|New|10.0.0.9", "0|C|c", "1|D|d"};
  EXPECT_THAT(Rows(sim), ElementsAreArray(rows));
  EXPECT_THAT(StoredRows(sim), ElementsAreArray(rows));
  // After Insert the panel switches off and the location box is emptied, because a row is still
  // selected.
  EXPECT_TRUE(panelOff());  // a row is still selected
  EXPECT_EQ(sim.w.edLocation.text(), "");
}

TEST_F(ServerListTest, AddWithoutASelectionAppendsAndKeepsThePanelOnWithTheTexts) {
  sim.setRows({{"A", "a", true}});
  sim.start();
  typeEntry("New", "10.0.0.9");
  // With no row selected, Add appends at the end unchecked and leaves the panel on and the boxes
  // filled.
  sim.w.buAdd.click();

  EXPECT_THAT(Rows(sim), ElementsAre("1|A|a", "0|New|10.0.0.9"));
  EXPECT_THAT(StoredRows(sim), ElementsAre("1|A|a", "0|New|10.0.0.9"));
  EXPECT_TRUE(panelOn());
  EXPECT_EQ(sim.w.edLocation.text(), "New");
  EXPECT_EQ(sim.w.edServer.text(), "10.0.0.9");
}

struct EmptyBoxCase {
  const char* name;
  const char* location;
  const char* server;
  friend std::ostream& operator<<(std::ostream& os, const EmptyBoxCase& c) { return os << c.name; }
};

class EmptyBoxTest : public ServerListTest, public ::testing::WithParamInterface<EmptyBoxCase> {};

// Insert, Add and Replace with an empty box change nothing, but Insert and Add still save.
TEST_P(EmptyBoxTest, AnEmptyBoxChangesNothing) {
  sim.setRows({{"A", "a", false}, {"B", "b", false}});
  sim.start();
  // Each button is tried in turn; row 1 is opened again every time because each click leaves the
  // panel off.
  for (auto* button : {&sim.w.buInsert, &sim.w.buAdd, &sim.w.buReplace}) {
    selectAndEdit(1);
    typeEntry(GetParam().location, GetParam().server);
    button->click();
    EXPECT_THAT(Rows(sim), ElementsAre("0|A|a", "0|B|b")) << button->caption();
    EXPECT_TRUE(panelOff()) << button->caption();
  }
  // Before any save the file has no NO_SERVERS, and StoredRows would give no rows; matching rows
  // here shows that the file was written.
  EXPECT_THAT(StoredRows(sim), ElementsAre("0|A|a", "0|B|b"));
}

INSTANTIATE_TEST_SUITE_P(Boxes, EmptyBoxTest,
                         ::testing::Values(EmptyBoxCase{"Location", "", "10.0.0.9"},
                                           EmptyBoxCase{"Server", "New", ""},
                                           EmptyBoxCase{"Both", "", ""}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ServerListTest, ReplaceOnAnUncheckedRowKeepsItsPlaceAndFlag) {
  sim.setRows({{"A", "a", true}, {"B", "b", false}, {"C", "c", true}});
  sim.start();
  selectAndEdit(1);
  typeEntry("New", "10.0.0.9");
  // B stays at index 1 and keeps its unchecked flag; only its two texts change.
  sim.w.buReplace.click();
  EXPECT_THAT(Rows(sim), ElementsAre("1|A|a", "0|New|10.0.0.9", "1|C|c"));
  EXPECT_THAT(StoredRows(sim), ElementsAre("1|A|a", "0|New|10.0.0.9", "1|C|c"));
  EXPECT_TRUE(panelOff());
}

TEST_F(ServerListTest, DeleteOnAnUncheckedRowRemovesItAndTheFollowingRowsMoveUpWithTheirFlags) {
  sim.setRows({{"A", "a", false}, {"B", "b", false}, {"C", "c", true}});
  sim.start();
  selectAndEdit(1);
  sim.w.buDelete.click();
  EXPECT_THAT(Rows(sim), ElementsAre("0|A|a", "1|C|c"));
  EXPECT_THAT(StoredRows(sim), ElementsAre("0|A|a", "1|C|c"));
  // The list was saved only after the delete, with two rows, so a key for index 2 never existed.
  EXPECT_EQ(Stored(sim, "SERVER", "SE02"), std::nullopt);  // never written: the list was new
}

struct ActiveCase {
  const char* name;
  // A pointer to a member that picks which button of the headless window each case clicks.
  ui::headless::HeadlessButton ui::headless::HeadlessMainWindow::*button;
  const char* line;
  bool panelStaysOn;  // with the boxes as they were; otherwise off and emptied
  friend std::ostream& operator<<(std::ostream& os, const ActiveCase& c) { return os << c.name; }
};

class ActiveRowTest : public ServerListTest, public ::testing::WithParamInterface<ActiveCase> {};

// The row is opened while unchecked, then checked: the panel is on, the boxes hold its texts.
TEST_P(ActiveRowTest, ACheckedRowIsRefused) {
  const auto& c = GetParam();
  sim.setRows({{"A", "a", false}, {"B", "b", false}});
  sim.start();
  // Edit works only on an unchecked row, so row 0 is opened first and only then checked; checking
  // it also saves it.
  selectAndEdit(0);
  sim.w.clbLocation.toggleCheck(0);
  ASSERT_TRUE(panelOn());
  // Remembers the log size so that logFrom shows only the lines written by the click.
  const size_t lines = sim.log().size();

  (sim.w.*c.button).click();
  // Each refusal writes exactly one line, and the list stays as it was, with A now checked.
  EXPECT_THAT(sim.logFrom(lines), ElementsAre(c.line));
  EXPECT_THAT(Rows(sim), ElementsAre("1|A|a", "0|B|b"));
  EXPECT_THAT(StoredRows(sim), ElementsAre("1|A|a", "0|B|b"));
  // Delete leaves the panel on with A's texts in the boxes; Replace and Edit switch it off and
  // empty both boxes.
  if (c.panelStaysOn) {
    EXPECT_TRUE(panelOn());
    EXPECT_EQ(sim.w.edLocation.text(), "A");
    EXPECT_EQ(sim.w.edServer.text(), "a");
  } else {
    EXPECT_TRUE(panelOff());
    EXPECT_EQ(sim.w.edLocation.text(), "");
    EXPECT_EQ(sim.w.edServer.text(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, ActiveRowTest,
    ::testing::Values(ActiveCase{"Replace", &ui::headless::HeadlessMainWindow::buReplace,
                                 "**The server is active**", false},
                      ActiveCase{"Delete", &ui::headless::HeadlessMainWindow::buDelete,
                                 "**The server is active**", true},
                      ActiveCase{"Edit", &ui::headless::HeadlessMainWindow::buEdit,
                                 "An active server can't be edited", false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ServerListTest, ClearEmptiesTheBoxesAndLeavesThePanelAsItWas) {
  sim.setRows({{"A", "a", false}});
  sim.start();
  selectAndEdit(0);
  // Clear empties the boxes but doesn't switch off the panel that Edit turned on.
  sim.w.buClear.click();
  EXPECT_EQ(sim.w.edLocation.text(), "");
  EXPECT_EQ(sim.w.edServer.text(), "");
  EXPECT_TRUE(panelOn());
}

TEST_F(ServerListTest, RowsFrom100OnAreStoredUnderThreeDigitKeys) {
  std::vector<Simulation::Row> rows;
  for (int i = 0; i < 101; ++i)
    rows.push_back({"L" + std::to_string(i), "h" + std::to_string(i), i % 2 == 0});
  sim.setRows(rows);
  sim.start();
  // Closing the form saves all 101 rows.
  sim.form->FormClose();

  EXPECT_EQ(Stored(sim, "GENERAL", "NO_SERVERS"), "101");
  EXPECT_EQ(Stored(sim, "SERVER", "SE09"), "h9");
  EXPECT_EQ(Stored(sim, "SERVER", "SE99"), "h99");
  EXPECT_EQ(Stored(sim, "SERVER", "SE100"), "h100");
  EXPECT_EQ(Stored(sim, "LOCATION", "LO100"), "1L100");
  // Index 99 is written with two digits as LO99, so the three-digit spelling LO099 never exists.
  EXPECT_EQ(Stored(sim, "LOCATION", "LO099"), std::nullopt);
}

struct ClickCase {
  const char* name;
  bool onLocations;  // the click is in clbLocation, else in lbServer
  friend std::ostream& operator<<(std::ostream& os, const ClickCase& c) { return os << c.name; }
};

class ListClickTest : public ServerListTest, public ::testing::WithParamInterface<ClickCase> {};

// Both lists behave alike: the other list follows, the panel goes off, the rotation starts again
// from the first row and the failures are forgotten; the timers are left alone.
TEST_P(ListClickTest, AClickSelectsTheSameRowInTheOtherListAndRestartsTheRotation) {
  sim.setRows({{"A", "10.0.0.5", true}, {"B", "10.0.0.6", true}, {"C", "10.0.0.7", true}});
  // None of the three servers answers, so each request ends in a time-out.
  sim.serve("10.0.0.5").answers = false;
  sim.serve("10.0.0.6").answers = false;
  sim.serve("10.0.0.7").answers = false;
  sim.start();
  // After 3100 ms the request to A has timed out and the rotation has moved on to B at index 1.
  sim.run(3100);  // A timed out: B is current
  ASSERT_EQ(sim.form->CurServer, 1);
  // Set by hand so the test can see the click reset it to zero.
  sim.form->FailCount = 7;
  // The interval and the request count are kept to show that the click neither sends a request nor
  // touches the timers.
  const uint32_t interval = sim.form->tiInterval().interval();
  const size_t requests = sim.requests().size();
  typeEntry("x", "y");

  // The two lists are of different types, so both sides of the conditional are cast to their base
  // ui::ListBox.
  ui::ListBox& clicked =
      GetParam().onLocations ? static_cast<ui::ListBox&>(sim.w.clbLocation) : sim.w.lbServer;
  ui::ListBox& other =
      GetParam().onLocations ? static_cast<ui::ListBox&>(sim.w.lbServer) : sim.w.clbLocation;
  // The clicked list is scrolled first, so the test can check that the other list scrolls to the
  // same top row.
  clicked.setTopIndex(1);
  if (GetParam().onLocations) {
    sim.w.clbLocation.clickRow(2);
  } else {
    sim.w.lbServer.clickRow(2);
  }
  EXPECT_EQ(other.selectedIndex(), 2);
  EXPECT_EQ(other.topIndex(), 1);
  // The rotation starts over from row 0, even though B was the current server.
  EXPECT_EQ(sim.form->CurServer, 0);
  EXPECT_EQ(sim.form->FailCount, 0);
  EXPECT_TRUE(panelOff());
  EXPECT_EQ(sim.w.edLocation.text(), "");
  EXPECT_EQ(sim.requests().size(), requests);
  EXPECT_EQ(sim.form->tiInterval().interval(), interval);

  // B's time-out moves on from row 0: the next asked is the one after A.
  sim.run(3100);
  // The time-out of B's request moves the rotation on from row 0, so the next request goes to B's
  // address, the row after A.
  EXPECT_EQ(sim.requests().back().to.address, ip("10.0.0.6"));
}

INSTANTIATE_TEST_SUITE_P(Lists, ListClickTest,
                         ::testing::Values(ClickCase{"Locations", true},
                                           ClickCase{"Servers", false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ServerListTest, ClosingTheWindowSavesTheList) {
  sim.setRows({{"Office", "10.0.0.5", true}, {"Backup", "192.168.1.237", false}});
  sim.start();
  // The list isn't saved when the form starts.
  EXPECT_EQ(Stored(sim, "GENERAL", "NO_SERVERS"), std::nullopt);
  sim.form->FormClose();
  const std::string text = sim.files.read(sim.files.settingsPath());
  // The saved file uses CRLF line endings and writes the rows in list order under two-digit keys.
  EXPECT_NE(text.find("[SERVER]\r\nSE00=10.0.0.5\r\nSE01=192.168.1.237\r\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("[LOCATION]\r\nLO00=1Office\r\nLO01=0Backup\r\n"), std::string::npos) << text;
  EXPECT_EQ(Stored(sim, "GENERAL", "NO_SERVERS"), "2");
}

// The real files, counting the atomic replacements of the settings file.
class CountingFiles final : public FileSystem {
 public:
  // Holds only a reference, so the wrapped file system must live longer than this object.
  explicit CountingFiles(FileSystem& real) : real_(real) {}
  char separator() const override { return real_.separator(); }
  std::string defaultAllUsersFolder() const override { return real_.defaultAllUsersFolder(); }
  std::string environment(const std::string& n) const override { return real_.environment(n); }
  std::string executablePath() const override { return real_.executablePath(); }
  bool folderExists(const std::string& p) const override { return real_.folderExists(p); }
  bool createFolder(const std::string& p) override { return real_.createFolder(p); }
  bool fileExists(const std::string& p) const override { return real_.fileExists(p); }
  bool moveFile(const std::string& a, const std::string& b) override {
    return real_.moveFile(a, b);
  }
  bool copyFile(const std::string& a, const std::string& b) override {
    return real_.copyFile(a, b);
  }
  bool flushExistingFile(const std::string& p) override { return real_.flushExistingFile(p); }
  std::optional<std::string> readFile(const std::string& p) const override {
    return real_.readFile(p);
  }
  bool replaceFileAtomically(const std::string& p, const std::string& bytes) override {
    // Counts the attempt before forwarding it, so a replacement that fails is counted too.
    ++replacements;
    return real_.replaceFileAtomically(p, bytes);
  }
  void removeStaleTemporaries(const std::string& p) override { real_.removeStaleTemporaries(p); }
  bool appendFile(const std::string& p, const std::string& bytes) override {
    return real_.appendFile(p, bytes);
  }
  std::optional<AccessRights> accessRights(const std::string& p) const override {
    return real_.accessRights(p);
  }
  std::string programTextToUtf8(std::string_view t) const override {
    return real_.programTextToUtf8(t);
  }
  std::string utf8ToProgramText(std::string_view t) const override {
    return real_.utf8ToProgramText(t);
  }
  void writeFile(const std::string& p, const std::string& bytes) override {
    real_.writeFile(p, bytes);
  }

  // Public so that tests can read it before and after an action and compare the two values.
  int replacements = 0;

 private:
  FileSystem& real_;
};

class CountedSaveTest : public ServerListTest {
 protected:
  // Members are built in the order they are declared: first the counting wrapper around sim.files,
  // then a copy of the window's controls.
  CountedSaveTest() : files(sim.files), controls(sim.w.controls()) {
    sim.form.reset();  // its destructor unwires the controls: first the old, then the new
    // The new form gets the same seams as the simulation, except that file access goes through the
    // counting wrapper.
    sim.form =
        std::make_unique<TfoMain>(controls, Seams{sim.loop, sim.clock, sim.loop.counter(), sim.net,
                                                  sim.locale, files, sim.events, sim.instance});
  }
  // The form is reset in the destructor body, so it is gone before the members files and controls
  // are destroyed.
  ~CountedSaveTest() override { sim.form.reset(); }

  CountingFiles files;
  MainWindowControls controls;
};

TEST_F(CountedSaveTest, SavingAThousandEntriesCommitsOnceAndTheyAllComeBack) {
  std::vector<Simulation::Row> rows;
  std::vector<std::string> expected;
  for (int i = 0; i < 1000; ++i) {
    const std::string location = "Site " + std::to_string(i);
    // Spreads the 1000 addresses over the last two bytes: i = 300 gives 10.0.1.44.
    const std::string address = "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256);
    rows.push_back({location, address, i % 3 == 0});
    expected.push_back((i % 3 == 0 ? "1|" : "0|") + location + "|" + address);
  }
  sim.setRows(rows);
  sim.start();
  const int before = files.replacements;
  // Row 1 starts unchecked because 1 % 3 isn't 0; checking it must write the whole list with one
  // atomic replacement.
  sim.w.clbLocation.toggleCheck(1);
  EXPECT_EQ(files.replacements, before + 1);
  // Sets the flag character of the expected row to '1', the check just made.
  expected[1][0] = '1';

  // A fresh start from the saved text must bring back all 1000 rows with their flags.
  Simulation next;
  next.settings(sim.files.read(sim.files.settingsPath()));
  next.start();
  EXPECT_THAT(Rows(next), ElementsAreArray(expected));
}

TEST_F(CountedSaveTest, AnEmptyListIsCommittedToo) {
  sim.setRows({{"A", "a", false}});
  sim.start();
  const int before = files.replacements;
  selectAndEdit(0);
  sim.w.buDelete.click();
  // Deleting the last row still commits once and stores a count of 0.
  EXPECT_EQ(files.replacements, before + 1);
  EXPECT_EQ(Stored(sim, "GENERAL", "NO_SERVERS"), "0");
}

// A count that cannot be trusted (not a number, negative, absent beside rows, beyond any list)
// takes the rows that the file holds and says so; the list survives two starts with their saves,
// and no save puts the design-time entry over a row.
TEST(ServerCount, ACountThatIsNotValidTakesTheRowsThereAndKeepsThemOverTwoStarts) {
  struct Case {
    // A case names the count text and the one log line it must give.
    const char* count;  // nullptr: no NO_SERVERS at all
    const char* line;
  };
  const Case cases[] = {
      {"-1", "Setting not valid: NO_SERVERS=-1 (using the 3 rows found in [SERVER])"},
      {"two", "Setting not valid: NO_SERVERS=two (using the 3 rows found in [SERVER])"},
      {"", "Setting not valid: NO_SERVERS= (using the 3 rows found in [SERVER])"},
      {"200000", "Setting not valid: NO_SERVERS=200000 (using the 3 rows found in [SERVER])"},
      {nullptr, "Setting missing: NO_SERVERS (using the 3 rows found in [SERVER])"},
  };
  // Row 1 has no address, and a key of another spelling is no row.
  const std::string rows =
      "[SERVER]\nSE00=10.0.0.5\nSE02=10.0.0.7\nSE1=x\n[LOCATION]\nLO00=1Office\nLO02=0Lab\n";
  for (const Case& c : cases) {
    // Labels every failure with the expected log line, so the case can be told apart.
    SCOPED_TRACE(c.line);
    std::string file = "[GENERAL]\n";
    // With nullptr the NO_SERVERS key is left out, which gives the "missing" message instead of
    // the "not valid" one.
    if (c.count) file += std::string("NO_SERVERS=") + c.count + "\n";
    file += rows;
    // The second start reads the file saved by the first, so the rows must survive the save and a
    // reload.
    for (int start = 0; start < 2; ++start) {
      Simulation sim;
      sim.settings(file);
      sim.start();
      EXPECT_THAT(Rows(sim), ElementsAre("1|Office|10.0.0.5", "0|Lab|10.0.0.7"));
      // The line appears only on the first start, because the first save writes a valid count of
      // 2.
      EXPECT_EQ(sim.logHas(c.line), start == 0);
      sim.form->FormClose();
      sim.form->FormDestroy();
      // The text saved by this start becomes the file for the next one.
      file = sim.files.read(sim.files.settingsPath());
      EXPECT_EQ(Stored(sim, "GENERAL", "NO_SERVERS"), "2");
      // SE00 still holds the first row's address, so no save has put the design entry over it.
      EXPECT_EQ(Stored(sim, "SERVER", "SE00"), "10.0.0.5");
    }
  }
}

// With no row in the file, a count that is not valid leaves the design-time entry, which is
// then saved as usual.
TEST(ServerCount, ACountThatIsNotValidWithoutRowsLeavesTheDesignEntry) {
  Simulation sim;
  sim.settings("[GENERAL]\nNO_SERVERS=-1\n");
  sim.start();
  // No key gives a row, so the list keeps its design entry, and the log reports 0 rows found.
  EXPECT_THAT(Rows(sim), ElementsAre(kDesign));
  EXPECT_TRUE(sim.logHas("Setting not valid: NO_SERVERS=-1 (using the 0 rows found in [SERVER])"));
  sim.form->FormClose();
  // Closing saves the design entry as a list of one with the default server.
  EXPECT_EQ(Stored(sim, "GENERAL", "NO_SERVERS"), "1");
  EXPECT_EQ(Stored(sim, "SERVER", "SE00"), texts::kDefaultServer);
}

}  // namespace
}  // namespace tikla::sim
