// The history file: a line per request in the data folder's history.csv, across restarts,
// bounded, and never in the program's way when it cannot be written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "app/history_file.h"
#include "tests/app/simulation.h"

namespace tikla::sim {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Simulated time runs in milliseconds here, unlike the day units of the plot tests.
constexpr int64_t kHourMs = 3600000;
constexpr int64_t kDayMs = 24 * kHourMs;
// The header text ends in CR LF, which is why lines from Lines get it added back before comparing.
const std::string kHeader = HistoryFile::kHeader;

std::string HistoryPath(const SandboxFiles& files) {
  const std::string sep(1, files.separator());
  // The expected path: the all-users folder, two folder levels, then history.csv, joined by the
  // sandbox's own separator.
  return files.allUsers() + sep + "Brannholm" + sep + "Tikla" + sep + "history.csv";
}

// The file's lines, each without its CR LF.
std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t from = 0;
  // Only CR LF ends a line, so a bare LF stays inside the line it is in.
  for (size_t end; (end = bytes.find("\r\n", from)) != std::string::npos; from = end + 2) {
    lines.push_back(bytes.substr(from, end - from));
  }
  // Bytes after the last CR LF mean a line was left unended.
  EXPECT_EQ(from, bytes.size()) << "a line without its end";
  return lines;
}

// The fields of a line that quotes nothing.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  // std::getline gives no field after a final comma, so an empty one is appended to keep the
  // count; an empty line gives no fields at all.
  for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
  if (!line.empty() && line.back() == ',') fields.emplace_back();
  return fields;
}

// The lines a request record gives, as the file should hold them.
std::vector<std::string> Expected(const HistoryFile& history, const SyncRecord& record) {
  std::vector<std::string> lines;
  for (const SyncEntry& e : record.entries()) {
    // Open entries give no line; each finished one gives a single CR LF-ended line, taken without
    // its ending.
    if (e.outcome != SyncOutcome::kOpen) lines.push_back(Lines(history.line(e)).at(0));
  }
  return lines;
}

// The raw text, whether the field must be plain ASCII, and the field as written.
struct TextCase {
  std::string text;
  bool asciiOnly;
  std::string field;
};

TEST(HistoryText, FieldsAreQuotedAndEscapedSoThatEveryLineStaysOneRecord) {
  // A field is quoted when it has a comma, a quote or a space at either end, and quotes inside are
  // doubled; control bytes and 0x7F become \xHH, a backslash is doubled, and a leading =, -, @ or
  // + gets an apostrophe, added before any quoting; bytes above 0x7F pass unless asciiOnly asks
  // for \xHH.
  const std::vector<TextCase> cases = {
      {"Office", false, "Office"},
      {"", false, ""},
      {"a,b", false, "\"a,b\""},
      {"say \"hi\"", false, "\"say \"\"hi\"\"\""},
      {" padded ", false, "\" padded \""},
      {"line\r\nbreak\ttab", false, "line\\x0D\\x0Abreak\\x09tab"},
      {std::string("nul\0", 4), false, "nul\\x00"},
      {"back\\slash", false, "back\\\\slash"},
      {"\x7F", false, "\\x7F"},
      {"=1+1", false, "'=1+1"},
      {"-2", false, "'-2"},
      {"@SUM(A1)", false, "'@SUM(A1)"},
      {"+,\"", false, "\"'+,\"\"\""},
      {"caf\xC3\xA9", false, "caf\xC3\xA9"},
      // A server's reference identifier: four bytes, anything in them.
      {"\xC3\xA9\x01,", true, "\"\\xC3\\xA9\\x01,\""},
      {"GPS ", true, "\"GPS \""},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(HistoryFile::Text(c.text, c.asciiOnly), c.field) << c.text;
  }
}

// The history on its own, over a record fed by hand.
class HistoryOnRecord : public ::testing::Test {
 protected:
  // history_ already follows record_ from its initializer; keepIn gives it the folder before each
  // test runs.
  void SetUp() override { history_->keepIn(folder_); }
  std::string read(const char* name) const {
    return files_.read(folder_ + files_.separator() + name);
  }
  // One whole request to A at the given time, ending in a time-out.
  void timeOut(double utc) {
    record_.started({"A", "10.0.0.5"}, utc);
    record_.sent(utc);
    record_.timedOut();
  }

  SandboxFiles files_;
  std::string folder_ = files_.allUsers();
  SyncRecord record_;
  // Members start in declaration order, so files_ precedes folder_, and record_ exists before this
  // initializer calls follow on it; the 1000 is the size the rotation test keeps each file within.
  std::unique_ptr<HistoryFile> history_ = [this] {
    auto history = std::make_unique<HistoryFile>(files_, 1000);
    history->follow(record_);
    return history;
  }();
};

TEST_F(HistoryOnRecord, ALineWaitsForItsCorrectionsFateAndTheLinesKeepTheirOrder) {
  const double day = 46368;  // 2026-12-12
  record_.started({"A", "10.0.0.5"}, day);
  record_.sent(day);
  // The pending fate holds this line back, and the time-out after it waits too, so the file stays
  // empty until the fate is known.
  record_.accepted(
      {.offsetMs = 2500, .roundTripMs = 20, .stratum = 1, .reference = "GPS", .correction = 2.5},
      CorrectionFate::kPending);
  timeOut(day + 0.5);
  EXPECT_EQ(read("history.csv"), "") << "the first request waits for its fate";

  // Ending the correction writes the header and both lines, in request order.
  record_.correctionEnded(CorrectionFate::kApplied);
  const std::vector<std::string> lines = Lines(read("history.csv"));
  EXPECT_THAT(lines,
              ElementsAre(kHeader.substr(0, kHeader.size() - 2),
                          "2026-12-12T00:00:00.000Z,accepted,2500.000,20.000,1,2.500,applied,"
                          "A[10.0.0.5],A,10.0.0.5,GPS,",
                          "2026-12-12T12:00:00.000Z,time-out,,,,,,A[10.0.0.5],A,10.0.0.5,,"));

  // A fate still open at the end is written as it stands.
  record_.started({"A", "10.0.0.5"}, day + 1);
  record_.sent(day + 1);
  // Apart from its correction of 70, the reply keeps its defaults, so the line shows zero offset,
  // round trip and stratum.
  ReplyFacts large;
  large.correction = 70;
  record_.accepted(large, CorrectionFate::kAwaitingConfirmation);
  // Destroying the history writes the line that still waits, with its open fate spelled out.
  history_.reset();
  EXPECT_THAT(Lines(read("history.csv")).back(),
              StartsWith("2026-12-13T00:00:00.000Z,accepted,0.000,0.000,0,70.000,"
                         "awaiting confirmation,"));
}

TEST_F(HistoryOnRecord, ALineTornByACrashIsEndedAndTheNextLinesFollowWhole) {
  const std::string path = folder_ + files_.separator() + "history.csv";
  // The file ends in the middle of a line, with no CR LF.
  files_.write(path, kHeader + "2026-12-11T23:00:00.000Z,acc");
  timeOut(46368);
  // The append first ends the torn line with CR LF and then writes the new line whole; no second
  // header is added.
  EXPECT_EQ(read("history.csv"), kHeader +
                                     "2026-12-11T23:00:00.000Z,acc\r\n"
                                     "2026-12-12T00:00:00.000Z,time-out,,,,,,A[10.0.0.5],A,"
                                     "10.0.0.5,,\r\n");
}

TEST_F(HistoryOnRecord, AFullFileBecomesTheOlderOneAndTheNewOneStartsWithTheHeader) {
  // Forty hourly time-outs pass the 1000-byte limit, so the file turns over more than once.
  for (int i = 0; i < 40; ++i) timeOut(46368 + i / 24.0);
  const std::vector<std::string> current = Lines(read("history.csv"));
  const std::vector<std::string> older = Lines(read("history.1.csv"));
  EXPECT_LE(read("history.csv").size(), 1000u);
  EXPECT_LE(read("history.1.csv").size(), 1000u);
  ASSERT_FALSE(current.empty());
  ASSERT_FALSE(older.empty());
  EXPECT_EQ(current.front() + "\r\n", kHeader);
  EXPECT_EQ(older.front() + "\r\n", kHeader);
  // Two rotations: the older file holds the lines just before the current ones, and the last
  // line is the last request's.
  EXPECT_EQ(Lines(history_->line(record_.entries().back())).at(0), current.back());
  // The index of the record entry whose line equals the given one; 999 means none did.
  const auto index = [this](const std::string& line) {
    for (size_t i = 0; i < record_.entries().size(); ++i) {
      if (Lines(history_->line(record_.entries()[i])).at(0) == line) return i;
    }
    return size_t{999};
  };
  // The older file's last line comes just before the current file's first, so no request falls
  // between the two files.
  EXPECT_EQ(index(older.back()) + 1, index(current[1]));
  // From the older file's first line to the end, the two files hold every later entry, each once;
  // only earlier lines were dropped.
  EXPECT_EQ(index(older[1]) + older.size() - 1 + current.size() - 1, record_.entries().size());
  const auto names = std::distance(std::filesystem::directory_iterator(folder_),
                                   std::filesystem::directory_iterator());
  // Only the two files remain in the folder.
  EXPECT_EQ(names, 2);
}

TEST(HistoryWeek, AScriptedWeekWithARestartLeavesOneLinePerRequestAndOneHeader) {
  // One request an hour, as the line count of at least 7*24 below expects.
  const std::string ini = "[GENERAL]\r\nINTERVAL=3600\r\n";
  std::string kept;
  std::vector<std::string> expected;
  const auto script = [&](Simulation& sim, int firstDay, int lastDay) {
    TimeServer& a = sim.serve("10.0.0.5");
    // Shown as the log shows it (a control byte and the fourth byte as blanks), then quoted.
    a.referenceId = {'"', ',', 0x07, 0};
    for (int day = firstDay; day < lastDay; ++day) {
      if (day == 1) {
        a.offsetMs = 2000;  // the clock is set once
        sim.run(kHourMs);
        a.offsetMs = 0;
      } else if (day == 2) {
        a.answers = false;  // time-outs for an hour
        sim.run(kHourMs);
        a.answers = true;
      } else if (day == 4) {
        a.leapIndicator = 3;  // refused: not synchronised
        sim.run(kHourMs);
        a.leapIndicator = 0;
      }
      // Days with a special hour run the rest of the day after it, so each day lasts one kDayMs.
      sim.run(kDayMs - (day == 1 || day == 2 || day == 4 ? kHourMs : 0));
    }
  };
  {
    Simulation sim;
    sim.settings(ini);
    sim.setRows({{"Office, east", "10.0.0.5", true}});
    sim.start();
    script(sim, 0, 3);
    // The first run's lines as the file should hold them, taken from its record, with the file's
    // bytes kept for the second run.
    expected = Expected(HistoryFile(sim.files), sim.form->Record());
    kept = sim.files.read(HistoryPath(sim.files));
  }
  // The program starts again half a week on, on the same file.
  Simulation sim;
  sim.settings(ini);
  sim.files.write(HistoryPath(sim.files), kept);
  // The second run starts three days on, where the first run's script ended.
  sim.clock.step(3 * kDayMs);
  sim.setRows({{"Office, east", "10.0.0.5", true}});
  sim.start();
  script(sim, 3, 7);
  sim.form.reset();  // what waits for a fate is written at the end

  const std::vector<std::string> lines = Lines(sim.files.read(HistoryPath(sim.files)));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front() + "\r\n", kHeader);
  // The header appears once, even across the restart on the same file.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), lines.front()), 1);
  // The first run's lines come right after the header, whole and in their order.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 1 + expected.size()),
            expected);
  EXPECT_GE(lines.size(), 1u + 7 * 24);

  std::map<std::string, int> outcomes, fates;
  for (size_t i = 1; i < lines.size(); ++i) {
    // The location's comma and the reference identifier's comma are inside quotes.
    EXPECT_THAT(lines[i], HasSubstr(",\"Office, east[10.0.0.5]\",\"Office, east\",10.0.0.5,"));
    const std::vector<std::string> f = Fields(lines[i]);
    ++outcomes[f.at(1)];
    ++fates[f.at(6)];
    if (f.at(1) == "accepted") {
      // The reference is quoted: a doubled quote, the comma, then two blanks.
      EXPECT_THAT(lines[i], HasSubstr(",10.0.0.5,\"\"\",  \","));
      EXPECT_FALSE(f.at(2).starts_with("-0.000")) << "no negative zero";
      EXPECT_EQ(f.at(3), "20.000");  // the round trip
    }
    if (f.at(6) == "applied") {
      // The only applied line is day 1's, with its 2000 ms offset.
      EXPECT_NEAR(std::stod(f.at(2)), 2000, 0.01);
    }
    if (f.at(1) == "time-out") {
      EXPECT_THAT(lines[i], HasSubstr(",time-out,,,,,,"));
    }
    if (f.at(1) == "refused") {
      EXPECT_FALSE(lines[i].ends_with(",")) << "names the check";
    }
  }
  EXPECT_EQ(fates["applied"], 1);
  // The clock was set in the first run, so the second run sets it no more.
  EXPECT_EQ(sim.clock.sets().size(), 0u) << "the set was before the restart";
  EXPECT_GE(outcomes["time-out"], 1);
  EXPECT_GE(outcomes["refused"], 1);
  EXPECT_GE(outcomes["accepted"], 7 * 24 - 4);
  // Every accepted line's fate is either below minimum or applied.
  EXPECT_EQ(outcomes["accepted"], fates["below minimum"] + fates["applied"]);
}

TEST(HistoryWeek, ALargeCorrectionsLineWaitsForTheSecondOpinionAndKeepsItsPlace) {
  Simulation sim;
  sim.settings("[GENERAL]\r\nINTERVAL=600\r\n");
  sim.setRows({{"A", "10.0.0.5", true}, {"B", "10.0.0.6", true}});
  // Both servers are an hour ahead and 300 ms apart, so A's large correction needs a second
  // opinion.
  sim.serve("10.0.0.5").offsetMs = 3600000;
  sim.serve("10.0.0.6").offsetMs = 3600300;
  sim.start();
  sim.run(200);
  ASSERT_EQ(sim.form->Record().entries().front().correctionFate,
            CorrectionFate::kAwaitingConfirmation);
  // A's line waits in memory, so no file exists yet.
  EXPECT_FALSE(sim.files.fileExists(HistoryPath(sim.files))) << "A's line waits for B";
  sim.run(1000);
  ASSERT_EQ(sim.clock.sets().size(), 1u);
  const std::vector<std::string> lines = Lines(sim.files.read(HistoryPath(sim.files)));
  ASSERT_EQ(lines.size(), 3u);
  // A's line keeps its place before B's and shows confirmed, while B's shows applied; the
  // reference "GPS " is quoted for its trailing space, and the last field is empty.
  EXPECT_THAT(Fields(lines[1]),
              ElementsAre(StartsWith("2026-12-12T12:00:00."), "accepted", StartsWith("3600000."),
                          "20.000", "1", StartsWith("3600."), "confirmed", "A[10.0.0.5]", "A",
                          "10.0.0.5", "\"GPS \"", ""));
  EXPECT_THAT(Fields(lines[2]),
              ElementsAre(StartsWith("2026-12-12T12:00:00."), "accepted", StartsWith("3600300."),
                          "20.000", "1", StartsWith("3600."), "applied", "B[10.0.0.6]", "B",
                          "10.0.0.6", "\"GPS \"", ""));
}

TEST(HistoryWeek, AFileThatCannotBeWrittenIsSaidOnceAndTheProgramGoesOn) {
  Simulation sim;
  sim.settings("[GENERAL]\r\nINTERVAL=60\r\n");
  sim.setRows({{"A", "10.0.0.5", true}});
  sim.serve("10.0.0.5");
  const std::string line =
      "History file cannot be written: " + HistoryPath(sim.files) + " (Tikla goes on without it)";
  // Every append fails from the start; the program must still request, log once and raise no
  // error.
  sim.files.appendsFail = true;
  sim.start();
  sim.run(kHourMs);
  EXPECT_EQ(sim.countLines("History file cannot be written: "), 1);
  EXPECT_TRUE(sim.logHas(line));
  // Each request tries to append again, yet the log shows the failure only once.
  EXPECT_GE(sim.files.appends, 50);
  EXPECT_GE(sim.form->Record().entries().size(), 50u);
  EXPECT_EQ(sim.form->Record().entries().back().outcome, SyncOutcome::kAccepted);
  EXPECT_TRUE(sim.errors.empty());

  // Once a line is written again, the file starts with its header; a new failure is said again.
  sim.files.appendsFail = false;
  // The first append that works again starts the file with its header.
  sim.run(60000);
  EXPECT_EQ(Lines(sim.files.read(HistoryPath(sim.files))).front() + "\r\n", kHeader);
  sim.files.appendsFail = true;
  sim.run(10 * 60000);
  // A failure after a success is logged once more, making two.
  EXPECT_EQ(sim.countLines("History file cannot be written: "), 2);
}

TEST(HistoryWeek, HistoryZeroKeepsNoFile) {
  Simulation sim;
  // HISTORY=0 turns the file off: requests are still recorded, but no append is ever tried.
  sim.settings("[GENERAL]\r\nHISTORY=0\r\n");
  sim.setRows({{"A", "10.0.0.5", true}});
  sim.serve("10.0.0.5");
  sim.start();
  sim.run(kHourMs);
  EXPECT_GE(sim.form->Record().entries().size(), 2u);
  EXPECT_FALSE(sim.files.fileExists(HistoryPath(sim.files)));
  EXPECT_EQ(sim.files.appends, 0);
}

}  // namespace
}  // namespace tikla::sim
