/*
 * Tests SettingsStore, which finds or makes a data folder under ALLUSERSPROFILE, or under a
 * fallback folder, and opens the settings file there. It can also move an older file in from the
 * program folder. It serves typed reads and writes through an in-memory settings object. Writes
 * wait as pending changes that reads already see. A reopen (OpenSettings) or a release
 * (StopSettings) commits them with one replacement of the file, applied to the file as it stands
 * at that moment. Each test works on real files in a fresh temp folder through TestFiles, whose
 * replaceCount and refuseReplace count and block replacements.
 */
#include "ini/settings_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "test_support.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace tikla {
namespace {

using test::makeReadOnly;
using test::readBytes;
using test::ScopedEnvironment;
using test::TempFolder;
using test::TestFiles;
using test::toPath;
using test::writeBytes;
using ::testing::HasSubstr;
using namespace std::string_literals;

// A program folder and an all-users profile folder in a fresh temp folder; the program's
// executable is said to lie in the program folder.
class SettingsStoreTest : public ::testing::Test {
 protected:
  // Member order matters: temp_ exists before profile_ points ALLUSERSPROFILE into it. store_ is
  // declared last and built from files_ and the fallback path; the body sets files_.executable
  // only after that, and programFolder() is checked only after StartSettings.
  SettingsStoreTest() : profile_("ALLUSERSPROFILE", temp_.path("profile")) {
    std::filesystem::create_directory(toPath(temp_.path("profile")));
    std::filesystem::create_directory(toPath(temp_.path("program")));
    files_.executable = temp_.path("program/tikla.exe");
  }

  // The separator as the files object reports it, so expected paths match on each platform.
  std::string sep() const { return std::string(1, files_.separator()); }
  std::string dataFolder() const {
    return temp_.path("profile") + sep() + "Brannholm" + sep() + "Tikla";
  }
  std::string settingsFile() const { return dataFolder() + sep() + "TIKLA.INI"; }
  std::string oldFile() const { return temp_.path("program/TIKLA.INI"); }
  // Makes the whole folder chain below the profile, for tests that place a settings file before
  // starting.
  void makeDataFolder() { std::filesystem::create_directories(toPath(dataFolder())); }

  TempFolder temp_;
  ScopedEnvironment profile_;
  TestFiles files_;
  // The second argument is the folder used when ALLUSERSPROFILE is empty or unset.
  SettingsStore store_{files_, temp_.path("fallback")};
};

TEST_F(SettingsStoreTest, DataFolderIsCreatedUnderTheProfile) {
  // The first call creates the folder chain; the second must find the same path.
  EXPECT_EQ(store_.GetDataFolder(), dataFolder());
  EXPECT_TRUE(files_.folderExists(dataFolder()));
  EXPECT_EQ(store_.GetDataFolder(), dataFolder());  // and found again

  // A trailing separator on the variable gives the same path, not a doubled separator.
  ScopedEnvironment trailing("ALLUSERSPROFILE", temp_.path("profile") + sep());
  EXPECT_EQ(store_.GetDataFolder(), dataFolder());
}

TEST_F(SettingsStoreTest, EmptyOrAbsentProfileFallsBackToTheDefault) {
  std::filesystem::create_directory(toPath(temp_.path("fallback")));
  const std::string expected = temp_.path("fallback") + sep() + "Brannholm" + sep() + "Tikla";
  // An empty value and an unset variable (the empty optional) both fall back.
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(""), std::optional<std::string>()}) {
    ScopedEnvironment profile("ALLUSERSPROFILE", value);
    EXPECT_EQ(store_.GetDataFolder(), expected);
    EXPECT_TRUE(files_.folderExists(expected));
  }
}

TEST_F(SettingsStoreTest, FirstStartMakesNoFileUntilTheFirstWrite) {
  // StartSettings returns std::nullopt on success and an error line otherwise.
  EXPECT_EQ(store_.StartSettings(), std::nullopt);
  EXPECT_TRUE(store_.isOpen());
  EXPECT_EQ(store_.programFolder(), temp_.path("program") + sep());
  EXPECT_EQ(store_.settingsPath(), settingsFile());
  EXPECT_EQ(store_.readInteger("GENERAL", "INTERVAL", 60), 60);
  // With nothing pending, a reopen creates no file and replaces nothing.
  EXPECT_EQ(store_.OpenSettings(), std::nullopt);
  EXPECT_FALSE(files_.fileExists(settingsFile()));
  EXPECT_EQ(files_.replaceCount, 0);

  store_.writeInteger("GENERAL", "ERROR", 0);
  EXPECT_FALSE(files_.fileExists(settingsFile()));  // pending until the reopen
  EXPECT_EQ(store_.OpenSettings(), std::nullopt);
  // The first file gets CR LF line ends, as a new IniFile text does.
  EXPECT_EQ(readBytes(settingsFile()), "[GENERAL]\r\nERROR=0\r\n");
}

TEST_F(SettingsStoreTest, OldFileMovesIntoAnEmptyDataFolder) {
  // With no settings file in the data folder, the start moves the program folder's file there
  // unchanged.
  writeBytes(oldFile(), "[GENERAL]\r\nINTERVAL=45\r\n");
  EXPECT_EQ(store_.StartSettings(), std::nullopt);
  EXPECT_EQ(readBytes(settingsFile()), "[GENERAL]\r\nINTERVAL=45\r\n");
  EXPECT_FALSE(files_.fileExists(oldFile()));
  EXPECT_EQ(store_.readInteger("GENERAL", "INTERVAL", 60), 45);
}

TEST_F(SettingsStoreTest, WithBothFilesTheDataFoldersWinsAndTheOldStays) {
  makeDataFolder();
  writeBytes(settingsFile(), "[GENERAL]\r\nINTERVAL=10\r\n");
  writeBytes(oldFile(), "[GENERAL]\r\nINTERVAL=20\r\n");
  EXPECT_EQ(store_.StartSettings(), std::nullopt);
  EXPECT_EQ(store_.readInteger("GENERAL", "INTERVAL", 60), 10);
  // Only the data folder's file is committed; the program folder's file keeps its 20.
  store_.writeInteger("GENERAL", "INTERVAL", 11);
  store_.StopSettings();
  EXPECT_EQ(readBytes(settingsFile()), "[GENERAL]\r\nINTERVAL=11\r\n");
  EXPECT_EQ(readBytes(oldFile()), "[GENERAL]\r\nINTERVAL=20\r\n");
}

TEST_F(SettingsStoreTest, ReadsSeePendingWritesAndTheReleaseCommitsThem) {
  makeDataFolder();
  writeBytes(settingsFile(), "[GENERAL]\r\nLT=0\r\n");
  ASSERT_EQ(store_.StartSettings(), std::nullopt);

  // LT is written without a reopen: it waits for the next release.
  store_.writeBool("GENERAL", "LT", true);
  EXPECT_TRUE(store_.readBool("GENERAL", "LT", false));
  EXPECT_EQ(readBytes(settingsFile()), "[GENERAL]\r\nLT=0\r\n");

  // However often it flips before a release, it waits as one write.
  for (int i = 0; i < 1000; ++i) store_.writeBool("GENERAL", i % 2 ? "LT" : " lt ", i % 2 == 0);
  store_.writeBool("GENERAL", "LT", true);
  // One pending entry for the key, however many writes it took.
  EXPECT_EQ(store_.pendingWrites(), 1u);

  store_.StopSettings();
  EXPECT_FALSE(store_.isOpen());
  EXPECT_EQ(readBytes(settingsFile()), "[GENERAL]\r\nLT=1\r\n");
  // Without a settings object reads yield defaults and writes go nowhere.
  EXPECT_FALSE(store_.readBool("GENERAL", "LT", false));
  store_.writeBool("GENERAL", "LT", false);
  // Only the release replaced the file; the write after it reached nothing.
  EXPECT_EQ(files_.replaceCount, 1);
}

TEST_F(SettingsStoreTest, CommitKeepsEveryOtherByteOfTheFile) {
  makeDataFolder();
  const std::string before =
      "; Tikla settings\r\n[GENERAL]\r\nINTERVAL=60\r\n  Custom = kept  \r\n\r\n[SERVER]\r\n"
      "SE00=10.0.0.5\r\n";
  writeBytes(settingsFile(), before);
  ASSERT_EQ(store_.StartSettings(), std::nullopt);
  // Lower-case names find the stored GENERAL and INTERVAL, so that value changes in place.
  // MINIMIZED is new and goes after Custom, the section's last key, before the blank line.
  store_.writeInteger("general", "interval", 30);
  store_.writeBool("GENERAL", "MINIMIZED", true);
  ASSERT_EQ(store_.OpenSettings(), std::nullopt);
  EXPECT_EQ(readBytes(settingsFile()),
            "; Tikla settings\r\n[GENERAL]\r\nINTERVAL=30\r\n  Custom = kept  \r\nMINIMIZED=1\r\n"
            "\r\n[SERVER]\r\nSE00=10.0.0.5\r\n");
}

TEST_F(SettingsStoreTest, CommitAppliesToTheFileAsItIsThen) {
  makeDataFolder();
  writeBytes(settingsFile(), "[GENERAL]\r\nINTERVAL=60\r\n");
  ASSERT_EQ(store_.StartSettings(), std::nullopt);
  store_.writeInteger("GENERAL", "INTERVAL", 30);
  // The file changes between write and commit. The commit reads it again, so HUGE survives and
  // later reads see it.
  writeBytes(settingsFile(), "[GENERAL]\r\nINTERVAL=60\r\nHUGE=1\r\n");  // edited meanwhile
  ASSERT_EQ(store_.OpenSettings(), std::nullopt);
  EXPECT_EQ(readBytes(settingsFile()), "[GENERAL]\r\nINTERVAL=30\r\nHUGE=1\r\n");
  EXPECT_TRUE(store_.readBool("GENERAL", "HUGE", false));
}

TEST_F(SettingsStoreTest, ABatchOfWritesCommitsOnce) {
  ASSERT_EQ(store_.StartSettings(), std::nullopt);
  constexpr int kServers = 1000;
  store_.writeInteger("GENERAL", "NO_SERVERS", kServers);
  char key[16];
  for (int i = 0; i < kServers; ++i) {
    // %2.2d gives at least two digits: 0 becomes SE00, 100 becomes SE100.
    std::snprintf(key, sizeof key, "SE%2.2d", i);
    store_.writeString("SERVER", key,
                       "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256));
    std::snprintf(key, sizeof key, "LO%2.2d", i);
    store_.writeString("LOCATION", key, "1Site " + std::to_string(i));
  }
  ASSERT_EQ(store_.OpenSettings(), std::nullopt);
  // 2001 writes commit with a single replacement.
  EXPECT_EQ(files_.replaceCount, 1);

  EXPECT_EQ(store_.readInteger("GENERAL", "NO_SERVERS", 0), kServers);
  EXPECT_EQ(store_.readString("SERVER", "SE00", ""), "10.0.0.0");
  EXPECT_EQ(store_.readString("SERVER", "SE999", ""), "10.0.3.231");
  EXPECT_EQ(store_.readString("LOCATION", "LO100", ""), "1Site 100");
  const std::string bytes = readBytes(settingsFile()).value_or("");
  // At offset 0, GENERAL with NO_SERVERS opens the file, followed by SERVER, the next section
  // first written.
  EXPECT_EQ(bytes.find("[GENERAL]\r\nNO_SERVERS=1000\r\n[SERVER]\r\nSE00=10.0.0.0\r\n"), 0u);
}

TEST_F(SettingsStoreTest, RefusedCommitThrowsAndKeepsTheWritesForTheNextRelease) {
  makeDataFolder();
  writeBytes(settingsFile(), "[GENERAL]\r\nINTERVAL=60\r\n");
  ASSERT_EQ(store_.StartSettings(), std::nullopt);
  store_.writeInteger("GENERAL", "INTERVAL", 30);
  // TestFiles now refuses every replacement, so the commit cannot land.
  files_.refuseReplace = true;
  try {
    store_.OpenSettings();
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    // The message names the settings path.
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + settingsFile());
  }
  EXPECT_EQ(readBytes(settingsFile()), "[GENERAL]\r\nINTERVAL=60\r\n");
  EXPECT_TRUE(store_.isOpen());
  // The refused writes stay pending, so reads still see 30 and the next reopen commits them.
  EXPECT_EQ(store_.readInteger("GENERAL", "INTERVAL", 60), 30);

  files_.refuseReplace = false;
  EXPECT_EQ(store_.OpenSettings(), std::nullopt);
  EXPECT_EQ(readBytes(settingsFile()), "[GENERAL]\r\nINTERVAL=30\r\n");
}

TEST_F(SettingsStoreTest, StopSettingsReleasesTheObjectEvenWhenTheCommitIsRefused) {
  ASSERT_EQ(store_.StartSettings(), std::nullopt);
  store_.writeInteger("GENERAL", "INTERVAL", 30);
  files_.refuseReplace = true;
  // The release throws on the refused commit yet still drops the object.
  EXPECT_THROW(store_.StopSettings(), std::runtime_error);
  EXPECT_FALSE(store_.isOpen());
}

// The folder chain cannot be made when the profile path is a file: the write has nowhere to go.
TEST_F(SettingsStoreTest, UnwritableFolderRefusesTheWrite) {
  // A plain file stands where a folder of the chain must go.
  writeBytes(temp_.path("afile"), "x");
  ScopedEnvironment profile("ALLUSERSPROFILE", temp_.path("afile"));
  const std::string path =
      temp_.path("afile") + sep() + "Brannholm" + sep() + "Tikla" + sep() + "TIKLA.INI";
  ASSERT_EQ(store_.StartSettings(), std::nullopt);
  EXPECT_EQ(store_.readInteger("GENERAL", "INTERVAL", 60), 60);
  store_.writeInteger("GENERAL", "INTERVAL", 30);
  EXPECT_THAT([&] { store_.OpenSettings(); },
              ::testing::ThrowsMessage<std::runtime_error>("Unable to write to " + path));
  // Nothing was created under afile, and no fallback folder was made.
  EXPECT_EQ(temp_.list(), (std::set<std::string>{"afile", "profile", "program"}));
}

TEST_F(SettingsStoreTest, ReadOnlySettingsFileRefusesTheWriteAndStaysIntact) {
  makeDataFolder();
  writeBytes(settingsFile(), "[GENERAL]\r\nINTERVAL=60\r\n");
  makeReadOnly(settingsFile());
  ASSERT_EQ(store_.StartSettings(), std::nullopt);
  EXPECT_EQ(store_.readInteger("GENERAL", "INTERVAL", 1), 60);
  store_.writeInteger("GENERAL", "INTERVAL", 30);
  EXPECT_THAT([&] { store_.OpenSettings(); },
              ::testing::ThrowsMessage<std::runtime_error>(HasSubstr("Unable to write to ")));
  EXPECT_EQ(readBytes(settingsFile()), "[GENERAL]\r\nINTERVAL=60\r\n");
  // The refused write leaves no temporary file beside the settings file.
  EXPECT_EQ(temp_.list("profile/Brannholm/Tikla"), std::set<std::string>{"TIKLA.INI"});
}

TEST_F(SettingsStoreTest, UnreadableSettingsFileGivesTheIniFileErrorLine) {
  makeDataFolder();
  // A folder under the settings file's name cannot be read as a file.
  std::filesystem::create_directory(toPath(settingsFile()));  // a folder in its place
  EXPECT_EQ(store_.StartSettings(), "INI file error: " + settingsFile());
  EXPECT_FALSE(store_.isOpen());
  EXPECT_EQ(store_.readInteger("GENERAL", "INTERVAL", 60), 60);
  store_.writeInteger("GENERAL", "INTERVAL", 30);
  // With no object there is nothing to commit, so the release does not throw and replaces nothing.
  EXPECT_NO_THROW(store_.StopSettings());
  EXPECT_EQ(files_.replaceCount, 0);
}

TEST_F(SettingsStoreTest, OldFileIsNotMovedOverAnUnwritableSettingsFile) {
  makeDataFolder();
  writeBytes(settingsFile(), "[GENERAL]\r\nINTERVAL=10\r\n");
  makeReadOnly(settingsFile());
  writeBytes(oldFile(), "[GENERAL]\r\nINTERVAL=20\r\n");
  ASSERT_EQ(store_.StartSettings(), std::nullopt);
  // A settings file that cannot be written still wins, and the old file is not moved over it.
  EXPECT_EQ(store_.readInteger("GENERAL", "INTERVAL", 60), 10);
  EXPECT_EQ(readBytes(oldFile()), "[GENERAL]\r\nINTERVAL=20\r\n");
}

// An editor's mark before the first section, a UTF-16 file without one, or CR line ends: the file
// is read through its form and written back in it, and the keys in it are found (not defaulted,
// duplicated or appended in a second section).
struct MarkedFileCase {
  // Label shown by SCOPED_TRACE; mark is the bytes written ahead of the encoded text, possibly
  // none.
  const char* name;
  std::string mark;
  // The file's text in its own encoding (ASCII here, so one function makes both).
  std::string (*encode)(const std::string& ascii);
};

std::string asIs(const std::string& ascii) {
  return ascii;
}

// Each ASCII byte followed by a zero byte, the little-endian 16-bit form of that character.
std::string utf16Le(const std::string& ascii) {
  std::string bytes;
  for (const char c : ascii) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

// Zero byte first: the big-endian 16-bit form.
std::string utf16Be(const std::string& ascii) {
  std::string bytes;
  for (const char c : ascii) {
    bytes += '\0';
    bytes += c;
  }
  return bytes;
}

// Dropping each LF turns every CR LF into a lone CR.
std::string crLineEnds(const std::string& ascii) {
  std::string text;
  for (const char c : ascii) {
    if (c != '\n') text += c;
  }
  return text;
}

// Two UTF-16 cases carry no mark, so the form must be found from the bytes alone. A mark that was
// there is written back at the front.
const MarkedFileCase kMarkedFiles[] = {
    {"UTF-8 with its mark", "\xEF\xBB\xBF", asIs},
    {"UTF-16LE", "\xFF\xFE", utf16Le},
    {"UTF-16BE", "\xFE\xFF", utf16Be},
    {"UTF-16LE without a mark", "", utf16Le},
    {"UTF-16BE without a mark", "", utf16Be},
    {"CR line ends", "", crLineEnds},
};

TEST_F(SettingsStoreTest, AMarkedFileIsReadThroughItsMarkAndWrittenBackAsItCame) {
  for (const MarkedFileCase& c : kMarkedFiles) {
    SCOPED_TRACE(c.name);
    // create_directories does nothing when the chain exists, and each case overwrites the same
    // file.
    makeDataFolder();
    writeBytes(settingsFile(), c.mark + c.encode("[GENERAL]\r\nNO_SERVERS=1\r\nINTERVAL=45\r\n"
                                                 "[SERVER]\r\nSE00=10.0.0.5\r\n"
                                                 "[LOCATION]\r\nLO00=1Office\r\n"));
    ASSERT_EQ(store_.StartSettings(), std::nullopt);
    EXPECT_EQ(store_.readInteger("GENERAL", "INTERVAL", 60), 45);
    EXPECT_EQ(store_.readString("SERVER", "SE00", ""), "10.0.0.5");
    EXPECT_EQ(store_.readString("LOCATION", "LO00", "-"), "1Office");

    // NO_SERVERS changes and SE01 and LO01 are added; SE00 and LO00 rewrite what is already there.
    store_.writeInteger("GENERAL", "NO_SERVERS", 2);
    store_.writeString("SERVER", "SE00", "10.0.0.5");
    store_.writeString("SERVER", "SE01", "192.168.1.237");
    store_.writeString("LOCATION", "LO00", "1Office");
    store_.writeString("LOCATION", "LO01", "0Backup");
    store_.StopSettings();
    EXPECT_EQ(readBytes(settingsFile()),
              c.mark + c.encode("[GENERAL]\r\nNO_SERVERS=2\r\nINTERVAL=45\r\n"
                                "[SERVER]\r\nSE00=10.0.0.5\r\nSE01=192.168.1.237\r\n"
                                "[LOCATION]\r\nLO00=1Office\r\nLO01=0Backup\r\n"));
  }
}

// A UTF-16 file holds characters beyond any 8-bit code page; a change elsewhere in the file keeps
// them, and the program's own text goes in and comes out in the program's encoding.
TEST_F(SettingsStoreTest, AUtf16FileKeepsItsCharactersAndConvertsTheProgramsText) {
  makeDataFolder();
  // Raw UTF-16LE units, given byte by byte, sit between the encoded ASCII pieces; the s suffix
  // keeps their zero bytes.
  const std::string file = "\xFF\xFE" + utf16Le("[LOCATION]\r\nLO00=1") +
                           "\xA9\x03\x3D\xD8\x00\xDE"s + utf16Le("\r\nLO01=0Caf") + "\xE9\0"s +
                           utf16Le("\r\n");
  writeBytes(settingsFile(), file);
  ASSERT_EQ(store_.StartSettings(), std::nullopt);
  // The expected read goes through utf8ToProgramText, so it holds whatever the program's encoding
  // is.
  const std::string cafe = files_.utf8ToProgramText("0Caf\xC3\xA9");
  EXPECT_EQ(store_.readString("LOCATION", "LO01", ""), cafe);

  store_.writeString("LOCATION", "LO02", files_.utf8ToProgramText("1Caf\xC3\xA9"));
  // Rewriting LO01 with the value it already had leaves its bytes alone; only LO02 is appended, in
  // UTF-16LE.
  store_.writeString("LOCATION", "LO01", cafe);  // as it was
  store_.StopSettings();
  EXPECT_EQ(readBytes(settingsFile()), file + utf16Le("LO02=1Caf") + "\xE9\0"s + utf16Le("\r\n"));
}

// Writing what the file holds already leaves the file alone: not even a flush or a rename.
TEST_F(SettingsStoreTest, ACommitThatChangesNoByteDoesNotTouchTheFile) {
  makeDataFolder();
  writeBytes(settingsFile(), "\xEF\xBB\xBF[GENERAL]\r\nINTERVAL=60\r\nCORRECTION=0.01\r\n");
  // The modification time before start is compared at the end.
  const auto before = std::filesystem::last_write_time(toPath(settingsFile()));
  ASSERT_EQ(store_.StartSettings(), std::nullopt);
  store_.writeInteger("GENERAL", "INTERVAL", 60);
  // 0.01 with '.' gives the stored text 0.01. The lower-case interval below names the same key
  // with the same value, so no byte ever changes.
  store_.writeFloat("GENERAL", "CORRECTION", 0.01, '.');
  ASSERT_EQ(store_.OpenSettings(), std::nullopt);
  store_.writeInteger("GENERAL", "interval", 60);
  store_.StopSettings();
  // No replacement happened and the modification time is unchanged.
  EXPECT_EQ(files_.replaceCount, 0);
  EXPECT_EQ(std::filesystem::last_write_time(toPath(settingsFile())), before);
}

// A commit killed half-way leaves its temporary file beside the settings file; the next start
// clears it away.
TEST_F(SettingsStoreTest, StartRemovesTheTemporaryFilesOfAKilledCommit) {
  makeDataFolder();
  writeBytes(settingsFile(), "[GENERAL]\r\nINTERVAL=45\r\n");
  // A leftover named like a commit's temporary file, beside the settings file, with a cut-off
  // text.
  const std::string leftover = settingsFile() + ".999999937.4.tmp";
  writeBytes(leftover, "[GENERAL]\r\nINT");
  ASSERT_EQ(store_.StartSettings(), std::nullopt);
  // Only the settings file is left, and its value still reads.
  EXPECT_EQ(temp_.list("profile/Brannholm/Tikla"), std::set<std::string>{"TIKLA.INI"});
  EXPECT_EQ(store_.readInteger("GENERAL", "INTERVAL", 60), 45);
}

// Each stored text, read as its kind under the given decimal separator.
struct TypedCase {
  // kind picks the read. fallback and expectedNumber serve numbers and bools (non-zero is true);
  // expectedText serves the text read.
  const char* key;
  enum Kind { kInteger, kBool, kFloat, kText } kind;
  char separator;
  double fallback;
  double expectedNumber;
  const char* expectedText;
};

TEST_F(SettingsStoreTest, TypedReadsFollowTheValueEncodings) {
  makeDataFolder();
  writeBytes(
      settingsFile(),
      "[GENERAL]\r\nINTERVAL=0x3C\r\nMINIMIZED=yes\r\nHUGE=2\r\nSHOW=0\r\nNTP_VERSION=259\r\n"
      "STRATUM=\r\nCORRECTION=0,05\r\nPOINT=0.05\r\nEMPTY=\r\nKEY=\" FJALL \"\r\n");
  ASSERT_EQ(store_.StartSettings(), std::nullopt);
  // Worked rows: NTP_VERSION=259 reads 259 although the fallback is 3, and an empty STRATUM gives
  // its fallback 16. MINIMIZED=yes gives whichever fallback is passed, while HUGE=2 reads true.
  // CORRECTION=0,05 is 0.05 only under ',', and POINT=0.05 only under '.'.
  const TypedCase cases[] = {
      {"INTERVAL", TypedCase::kInteger, '.', 60, 60, nullptr},
      {"NTP_VERSION", TypedCase::kInteger, '.', 3, 259, nullptr},
      {"STRATUM", TypedCase::kInteger, '.', 16, 16, nullptr},
      {"ABSENT", TypedCase::kInteger, '.', 25281, 25281, nullptr},
      {"MINIMIZED", TypedCase::kBool, '.', 0, 0, nullptr},
      {"MINIMIZED", TypedCase::kBool, '.', 1, 1, nullptr},
      {"HUGE", TypedCase::kBool, '.', 0, 1, nullptr},
      {"SHOW", TypedCase::kBool, '.', 1, 0, nullptr},
      {"CORRECTION", TypedCase::kFloat, '.', 0.01, 0.01, nullptr},
      {"CORRECTION", TypedCase::kFloat, ',', 0.01, 0.05, nullptr},
      {"POINT", TypedCase::kFloat, '.', 0.01, 0.05, nullptr},
      {"POINT", TypedCase::kFloat, ',', 0.01, 0.01, nullptr},
      {"EMPTY", TypedCase::kFloat, '.', 0.01, 0.01, nullptr},
      {"ABSENT", TypedCase::kFloat, '.', 0.01, 0.01, nullptr},
      {"KEY", TypedCase::kText, '.', 0, 0, " FJALL "},
      {"EMPTY", TypedCase::kText, '.', 0, 0, ""},
      {"ABSENT", TypedCase::kText, '.', 0, 0, "FJALLROSEKAM"},
  };
  for (const TypedCase& c : cases) {
    // The trace shows the key and separator of a failing row.
    SCOPED_TRACE(std::string(c.key) + " " + c.separator);
    switch (c.kind) {
      case TypedCase::kInteger:
        EXPECT_EQ(store_.readInteger("GENERAL", c.key, static_cast<int32_t>(c.fallback)),
                  static_cast<int32_t>(c.expectedNumber));
        break;
      case TypedCase::kBool:
        EXPECT_EQ(store_.readBool("GENERAL", c.key, c.fallback != 0), c.expectedNumber != 0);
        break;
      case TypedCase::kFloat:
        EXPECT_EQ(store_.readFloat("GENERAL", c.key, c.fallback, c.separator), c.expectedNumber);
        break;
      case TypedCase::kText:
        // KEY loses its quotes and keeps its inner blanks.
        EXPECT_EQ(store_.readString("GENERAL", c.key, "FJALLROSEKAM"), c.expectedText);
        break;
    }
  }
}

TEST_F(SettingsStoreTest, TypedWritesUseTheirEncodings) {
  ASSERT_EQ(store_.StartSettings(), std::nullopt);
  // Integers are written in decimal with their sign, bools as 1 and 0, floats with the given
  // separator, and strings with their blanks and no quotes.
  store_.writeInteger("GENERAL", "INTERVAL", -60);
  store_.writeBool("GENERAL", "EVENTLOG", true);
  store_.writeBool("GENERAL", "SHOW", false);
  store_.writeFloat("GENERAL", "CORRECTION", 0.01, ',');
  store_.writeString("GENERAL", "NAME", "  as is ");
  ASSERT_EQ(store_.OpenSettings(), std::nullopt);
  EXPECT_EQ(readBytes(settingsFile()),
            "[GENERAL]\r\nINTERVAL=-60\r\nEVENTLOG=1\r\nSHOW=0\r\nCORRECTION=0,01\r\n"
            "NAME=  as is \r\n");
  // Read back under a point locale, the comma value is no number.
  EXPECT_EQ(store_.readFloat("GENERAL", "CORRECTION", 0.5, '.'), 0.5);
  EXPECT_EQ(store_.readFloat("GENERAL", "CORRECTION", 0.5, ','), 0.01);
}

// A file that cannot be read as settings is never written: the object holds the defaults and what
// is written in memory, for the rest of the run, and the file keeps every byte.
TEST_F(SettingsStoreTest, AFileThatIsNoSettingsFileIsHeldInMemoryAndNeverWritten) {
  makeDataFolder();
  const std::string garbage = "[GEN\0ERAL]\r\nINTERVAL=30\r\n\x01\x02"s;
  writeBytes(settingsFile(), garbage);
  EXPECT_EQ(store_.StartSettings(), "INI file error: " + settingsFile() +
                                        " (not a settings file: character 0x00 in line 1); "
                                        "running on the defaults, the file is not written");
  // The object is open although the file was refused: it runs in memory on the defaults.
  EXPECT_TRUE(store_.isOpen());
  EXPECT_EQ(store_.readInteger("GENERAL", "INTERVAL", 60), 60);
  store_.writeInteger("GENERAL", "INTERVAL", 45);
  // The error line comes once; the reopen afterwards returns nullopt.
  EXPECT_EQ(store_.OpenSettings(), std::nullopt);  // said once
  EXPECT_EQ(store_.readInteger("GENERAL", "INTERVAL", 60), 45);
  // No write waits for a file, so none is pending.
  EXPECT_EQ(store_.pendingWrites(), 0u);
  store_.writeString("SERVER", "SE00", "10.0.0.5");
  store_.StopSettings();
  EXPECT_EQ(files_.replaceCount, 0);
  EXPECT_EQ(readBytes(settingsFile()), garbage);
  // The file keeps its bytes and gets no temporary file beside it.
  EXPECT_EQ(temp_.list("profile/Brannholm/Tikla"), std::set<std::string>{"TIKLA.INI"});
}

// Replaced by something that is no settings file while the program runs: the commit writes
// nothing into it, and the next opening says why.
TEST_F(SettingsStoreTest, AFileReplacedByOneThatIsNoSettingsFileIsNotWrittenInto) {
  makeDataFolder();
  writeBytes(settingsFile(), "[GENERAL]\r\nINTERVAL=45\r\n");
  ASSERT_EQ(store_.StartSettings(), std::nullopt);
  store_.writeInteger("GENERAL", "INTERVAL", 30);
  const std::string garbage =
      "\x7F"
      "ELF\x02\x01\x01\0\0\0"s;
  writeBytes(settingsFile(), garbage);
  // The reopen finds the replaced file and returns the reason instead of committing; the write
  // after it does not reach the file either.
  const std::optional<std::string> line = store_.OpenSettings();
  ASSERT_TRUE(line.has_value());
  EXPECT_THAT(*line, HasSubstr("(not a settings file: character 0x02 in line 1)"));
  store_.writeInteger("GENERAL", "INTERVAL", 20);
  store_.StopSettings();
  EXPECT_EQ(readBytes(settingsFile()), garbage);
}

// A checked read gives the value by the key's rule and tells a stored text that is not valid;
// writing the value in use leaves such a text in the file, writing another replaces it.
TEST_F(SettingsStoreTest, AnInvalidStoredTextStaysUntilAnotherValueIsWritten) {
  makeDataFolder();
  const std::string file =
      "[GENERAL]\r\nERROR=-7\r\nSTRATUM=99\r\nMINIMIZED=yes\r\nCORRECTION=0,5\r\nINTERVAL=0x3C\r\n";
  writeBytes(settingsFile(), file);
  ASSERT_EQ(store_.StartSettings(), std::nullopt);

  // In these rows an absent key gets the first of the four numbers (25281 for ABSENT, though above
  // the third number, 1). An invalid text gets the fourth (60 for ERROR's -7, 16 for STRATUM's
  // 99). stored keeps the file's text, and used the value in use as it would be stored.
  const Checked<int32_t> error = store_.checkInteger("GENERAL", "ERROR", {0, 0, 9999999, 60});
  EXPECT_EQ(error.value, 60);
  EXPECT_FALSE(error.valid);
  EXPECT_EQ(error.stored, "-7");
  EXPECT_EQ(error.used, "60");
  const Checked<int32_t> stratum = store_.checkInteger("GENERAL", "STRATUM", {16, 1, 16, 16});
  EXPECT_EQ(stratum.value, 16);
  EXPECT_FALSE(stratum.valid);
  const Checked<bool> minimized = store_.checkBool("GENERAL", "MINIMIZED", false);
  EXPECT_FALSE(minimized.value);
  EXPECT_FALSE(minimized.valid);
  EXPECT_EQ(minimized.used, "0");
  const Checked<double> correction = store_.checkFloat("GENERAL", "CORRECTION", 0.01, '.');
  EXPECT_EQ(correction.value, 0.01);
  EXPECT_FALSE(correction.valid);
  EXPECT_EQ(correction.used, "0.01");
  // 0x3C is valid and reads as 60.
  const Checked<int32_t> interval = store_.checkInteger("GENERAL", "INTERVAL", {60, 1, 999999, 60});
  EXPECT_EQ(interval.value, 60);
  EXPECT_TRUE(interval.valid);
  const Checked<int32_t> absent = store_.checkInteger("GENERAL", "ABSENT", {25281, 0, 1, 0});
  EXPECT_EQ(absent.value, 25281);
  EXPECT_TRUE(absent.valid);
  EXPECT_FALSE(absent.present);

  // Each of these equals the value in use for an invalid text, so the file keeps -7, 99, yes and
  // 0,5. INTERVAL was valid, so 60 replaces 0x3C.
  store_.writeInteger("GENERAL", "ERROR", 60);
  store_.writeInteger("GENERAL", "STRATUM", 16);
  store_.writeBool("GENERAL", "MINIMIZED", false);
  store_.writeFloat("GENERAL", "CORRECTION", 0.01, '.');
  store_.writeInteger("GENERAL", "INTERVAL", 60);  // valid: written as any value
  ASSERT_EQ(store_.OpenSettings(), std::nullopt);
  EXPECT_EQ(readBytes(settingsFile()),
            "[GENERAL]\r\nERROR=-7\r\nSTRATUM=99\r\nMINIMIZED=yes\r\nCORRECTION=0,5\r\n"
            "INTERVAL=60\r\n");

  // A different value replaces ERROR's text.
  store_.writeInteger("GENERAL", "ERROR", 30);
  store_.writeBool("GENERAL", "MINIMIZED", true);
  // Writing true replaced yes, so false afterwards is an ordinary change and is stored as 0.
  store_.writeBool("GENERAL", "MINIMIZED", false);  // released by the change before
  store_.StopSettings();
  EXPECT_EQ(readBytes(settingsFile()),
            "[GENERAL]\r\nERROR=30\r\nSTRATUM=99\r\nMINIMIZED=0\r\nCORRECTION=0,5\r\n"
            "INTERVAL=60\r\n");
}

// A count is 0 to its maximum; anything else is not valid and nothing of it is kept.
TEST_F(SettingsStoreTest, ACountIsValidFromZeroToItsMaximum) {
  makeDataFolder();
  writeBytes(settingsFile(), "[GENERAL]\r\nA=3\r\nB=-1\r\nC=x\r\nD=100001\r\nE=0x10\r\n");
  ASSERT_EQ(store_.StartSettings(), std::nullopt);
  struct Case {
    const char* key;
    int32_t value;
    bool valid;
    bool present;
  };
  for (const Case& c :
       {Case{"A", 3, true, true}, Case{"B", 0, false, true}, Case{"C", 0, false, true},
        Case{"D", 0, false, true}, Case{"E", 16, true, true}, Case{"F", 0, true, false}}) {
    // -1, x and 100001 (one above the maximum) are invalid and give 0. 0x10 is valid as 16, and
    // the absent F is valid, not present and 0.
    const Checked<int32_t> count = store_.checkCount("GENERAL", c.key, 100000);
    EXPECT_EQ(count.value, c.value) << c.key;
    EXPECT_EQ(count.valid, c.valid) << c.key;
    EXPECT_EQ(count.present, c.present) << c.key;
  }
  // Writing 0, the value in use for the invalid count, replaces -1 with 0.
  store_.writeInteger("GENERAL", "B", 0);
  store_.StopSettings();
  EXPECT_EQ(readBytes(settingsFile()), "[GENERAL]\r\nA=3\r\nB=0\r\nC=x\r\nD=100001\r\nE=0x10\r\n");
}

// The start-up check: for the folder above the data folder, the data folder and the settings file,
// whoever besides the administrators can change it, by owner and rights as the files report them.
TEST_F(SettingsStoreTest, UnprotectedSettingsNamesEachPathOthersCanChange) {
  using Owner = AccessRights::Owner;
  // Of the three owner kinds, only kOther is named as someone who can change a path.
  const AccessRights admin{Owner::kAdministrator, "root", {}};
  const AccessRights self{Owner::kThisUser, "uid 4321 (tikla)", {}};
  const AccessRights eve{Owner::kOther, "uid 1000 (eve)", {}};
  const AccessRights open{Owner::kAdministrator, "root", {"group staff", "others"}};
  const AccessRights users{Owner::kAdministrator, "BUILTIN\\Administrators", {"BUILTIN\\Users"}};
  const AccessRights both{Owner::kOther, "uid 1000 (eve)", {"others"}};
  // A path without a rights entry raises no finding.
  const std::optional<AccessRights> none;  // missing, or its rights unreadable
  const std::string parent = temp_.path("profile") + sep() + "Brannholm";
  const struct {
    std::optional<AccessRights> parent, folder, file;
    std::vector<std::string> expected;
  } cases[] = {
      {admin, admin, admin, {}},
      {admin, admin, none, {}},
      {self, self, self, {}},
      {none, none, none, {}},
      {admin, admin, eve, {settingsFile() + " can be changed by its owner uid 1000 (eve)"}},
      {admin, open, admin, {dataFolder() + " can be changed by group staff and others"}},
      {users, admin, admin, {parent + " can be changed by BUILTIN\\Users"}},
      {admin,
       admin,
       both,
       {settingsFile() + " can be changed by its owner uid 1000 (eve) and others"}},
      {admin,
       eve,
       open,
       {dataFolder() + " can be changed by its owner uid 1000 (eve)",
        settingsFile() + " can be changed by group staff and others"}},
      {AccessRights{Owner::kOther, "S-1-5-21-9", {"A", "B", "C"}},
       admin,
       admin,
       {parent + " can be changed by its owner S-1-5-21-9, A, B and C"}},
  };
  // Each case gives the three paths new rights in files_.rights. A finding names the path, then
  // its owner if kOther, then the others joined by commas and a final and, as in S-1-5-21-9, A, B
  // and C.
  for (const auto& c : cases) {
    files_.rights[parent] = c.parent;
    files_.rights[dataFolder()] = c.folder;
    files_.rights[settingsFile()] = c.file;
    EXPECT_EQ(store_.UnprotectedSettings(), c.expected);
  }
}

// The real files of a first start: the two folders the store made and the file of its first write
// are the program's own and nobody else's, whatever the umask.
TEST_F(SettingsStoreTest, WhatTheStoreMakesIsProtected) {
#ifndef _WIN32
  // A umask of 0 leaves new files and folders open to everyone unless their rights are set
  // explicitly; the old mask is restored once the writes are done.
  const mode_t old = ::umask(0);
#endif
  ASSERT_EQ(store_.StartSettings(), std::nullopt);
  store_.writeString("GENERAL", "ERROR", "0");
  ASSERT_EQ(store_.OpenSettings(), std::nullopt);
#ifndef _WIN32
  ::umask(old);
#endif
  ASSERT_TRUE(files_.fileExists(settingsFile()));
  // The real folders and file the store made give no finding.
  EXPECT_EQ(store_.UnprotectedSettings(), std::vector<std::string>{});
}

// Only the instance that holds the single-instance lock clears leftovers: a second instance,
// which ends at once, must not take the temporary file of the first one's running commit.
TEST_F(SettingsStoreTest, OnlyTheSoleInstanceRemovesTemporaryFiles) {
  makeDataFolder();
  const std::string leftover = settingsFile() + ".999999937.1.tmp";
  writeBytes(leftover, "half");
  // Started with false, the store leaves the leftover; started with true, it removes it.
  ASSERT_EQ(store_.StartSettings(false), std::nullopt);
  EXPECT_TRUE(files_.fileExists(leftover));
  ASSERT_EQ(store_.StartSettings(true), std::nullopt);
  EXPECT_FALSE(files_.fileExists(leftover));
}

}  // namespace
}  // namespace tikla
