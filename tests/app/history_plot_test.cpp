// The data behind the history's picture: lines read back, round axes, and what a span shows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tuple>

#include "app/history_file.h"
#include "app/history_plot.h"
#include "ntp/calendar.h"
#include "tests/app/simulation.h"

namespace tikla::sim {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr double kNow = 46368.5;  // 2026-12-12 12:00 UTC
// Times throughout are in days, so an hour is a 24th of one and a minute is 1/1440; spans, steps
// and offsets from kNow below are all written in these units.
constexpr double kHour = 1.0 / 24;

// Each entry goes out through HistoryFile::line and back through ParseHistoryLine, so what one
// writes the other must read: one accepted entry with numbers and a fate, and one time-out with
// neither.
TEST(HistoryPlot, TheFilesLinesReadBackAsTheyWereWritten) {
  SandboxFiles files;
  const HistoryFile history(files);
  SyncEntry accepted;
  accepted.sentUtc = kNow;
  accepted.server = {"Office, \"east\"", "10.0.0.5"};
  accepted.outcome = SyncOutcome::kAccepted;
  accepted.replied = true;
  accepted.offsetMs = -12.5;
  accepted.roundTripMs = 20.25;
  accepted.stratum = 1;
  // The reference mixes a comma, a quote and a control byte, which the written line has to quote
  // or escape without spoiling the parse of the fields after it.
  accepted.reference = "=,\"\x01";
  accepted.correctionFate = CorrectionFate::kApplied;
  SyncEntry timeout;
  // Only startedUtc is set here, with no sentUtc, yet the parsed time below is this start, so a
  // request never sent is dated by when it started.
  timeout.startedUtc = kNow - kHour;
  timeout.server = {"B", "b.example"};
  timeout.outcome = SyncOutcome::kTimeout;

  // line() ends its text with CR LF, as the header does, and ParseHistoryLine takes a line without
  // them, so the last two bytes are cut before parsing.
  const auto read = [&](const SyncEntry& e) {
    const std::string line = history.line(e);
    return ParseHistoryLine(std::string_view(line).substr(0, line.size() - 2));
  };
  const auto a = read(accepted);
  ASSERT_TRUE(a);
  EXPECT_DOUBLE_EQ(a->utc, kNow);
  // The parsed server is the name followed by the address in brackets, with the name's comma and
  // quotes back as they were before quoting.
  EXPECT_EQ(a->server, "Office, \"east\"[10.0.0.5]");
  EXPECT_EQ(a->outcome, SyncOutcome::kAccepted);
  EXPECT_TRUE(a->hasNumbers);
  EXPECT_DOUBLE_EQ(a->offsetMs, -12.5);
  EXPECT_DOUBLE_EQ(a->roundTripMs, 20.25);
  EXPECT_EQ(a->fate, CorrectionFate::kApplied);
  const auto t = read(timeout);
  ASSERT_TRUE(t);
  EXPECT_NEAR(t->utc, kNow - kHour, 1e-9);
  EXPECT_EQ(t->outcome, SyncOutcome::kTimeout);
  // A time-out carries no offset or round trip, so hasNumbers is false and the fate stays at
  // kNone.
  EXPECT_FALSE(t->hasNumbers);
  EXPECT_EQ(t->fate, CorrectionFate::kNone);

  // What is not a line of the file is nothing.
  const std::string header = HistoryFile::kHeader;
  // Rejected in turn: the header itself, an empty line, an accepted line with eleven fields where
  // a line has twelve, a month of 13, a space in place of the T, an unknown outcome word, and an
  // offset that is not a number.
  for (const std::string& bad : {
           header.substr(0, header.size() - 2),
           std::string(""),
           std::string(
               "2026-12-12T12:00:00.000Z,accepted,1.000,2.000,1,0.001,applied,A[a],A,a,GPS"),
           std::string("2026-13-12T12:00:00.000Z,time-out,,,,,,A[a],A,a,,"),
           std::string("2026-12-12 12:00:00.000Z,time-out,,,,,,A[a],A,a,,"),
           std::string("2026-12-12T12:00:00.000Z,lost,,,,,,A[a],A,a,,"),
           std::string(
               "2026-12-12T12:00:00.000Z,accepted,1.0x,2.000,1,0.001,applied,A[a],A,a,GPS,"),
       }) {
    // A rejected line converts to false; streaming the line names the case that failed.
    EXPECT_FALSE(ParseHistoryLine(bad)) << bad;
  }
}

// One NiceAxis call: the given ends and tick limit, then the rounded ends, step and tick count it
// must return.
struct AxisCase {
  double low, high;
  int maxTicks;
  double min, max, step;
  size_t ticks;
};

TEST(HistoryPlot, AxesEndOnRoundStepsWithinTheirTicks) {
  // Worked case: -12.5 to 7 in steps of 5 rounds out to -15 and 10, six ticks, within six; for -3
  // to 2010 a step of 500 would need -500 to 2500, seven ticks, so the expected step is 1000,
  // giving -1000 to 3000 in five.
  const std::vector<AxisCase> cases = {
      {0, 1, 6, 0, 1, 0.2, 6},
      {0.03, 0.97, 6, 0, 1, 0.2, 6},
      {-3, 2010, 6, -1000, 3000, 1000, 5},
      {0, 2000, 6, 0, 2000, 500, 5},
      {-12.5, 7, 6, -15, 10, 5, 6},
      {5, 5, 6, 4, 6, 0.5, 5},       // flat: widened around the value
      {0, 0, 6, -1, 1, 0.5, 5},      // flat at zero
      {20, -20, 6, -20, 20, 10, 5},  // the ends given the wrong way round
  };
  for (const AxisCase& c : cases) {
    // The ends may come in either order; the last case gives 20 and -20 and expects min below max.
    const PlotAxis axis = NiceAxis(c.low, c.high, c.maxTicks);
    SCOPED_TRACE(testing::Message() << c.low << ".." << c.high);
    EXPECT_NEAR(axis.min, c.min, 1e-9);
    EXPECT_NEAR(axis.max, c.max, 1e-9);
    EXPECT_NEAR(axis.step, c.step, 1e-12);
    // The count is asserted before front() and back() are read, so an empty tick list stops the
    // case instead of reading past it.
    ASSERT_EQ(axis.ticks.size(), c.ticks);
    EXPECT_NEAR(axis.ticks.front(), c.min, 1e-9);
    EXPECT_NEAR(axis.ticks.back(), c.max, 1e-9);
  }
}

// Fills a HistorySample in its field order (time, server, outcome, numbers flag, offset, round
// trip, fate); only an accepted sample has numbers, and then a fixed 20 ms round trip, while any
// other keeps the given offset and a zero round trip.
HistorySample Sample(double utc, const std::string& server, SyncOutcome outcome, double offset = 0,
                     CorrectionFate fate = CorrectionFate::kNone) {
  const bool numbers = outcome == SyncOutcome::kAccepted;
  return {utc, server, outcome, numbers, offset, numbers ? 20.0 : 0.0, fate};
}

// For one span: the expected time step, how many offset points (and as many round-trip points) it
// holds, the kinds of its marks in order, and its series names in order.
struct SpanCase {
  PlotSpan span;
  double timeStep;
  size_t offsets;
  std::vector<PlotMark::Kind> marks;
  std::vector<std::string> series;
};

TEST(HistoryPlot, ASpanShowsItsRepliesAsPointsAndTheRestAsMarks) {
  using K = PlotMark::Kind;
  // Three accepted replies (three days back, three hours back, two hours back), four failures from
  // B within the last hour, and one reply an hour after now that no span includes.
  const std::vector<HistorySample> samples = {
      Sample(kNow - 3 * 24 * kHour, "C[c]", SyncOutcome::kAccepted, 1),
      Sample(kNow - 3 * kHour, "A[a]", SyncOutcome::kAccepted, 2000, CorrectionFate::kApplied),
      Sample(kNow - 2 * kHour, "A[a]", SyncOutcome::kAccepted, 5, CorrectionFate::kBelowMinimum),
      Sample(kNow - 50.0 / 1440, "B[b]", SyncOutcome::kTimeout),
      Sample(kNow - 30.0 / 1440, "B[b]", SyncOutcome::kRefused),
      Sample(kNow - 10.0 / 1440, "B[b]", SyncOutcome::kNetworkError),
      Sample(kNow - 5.0 / 1440, "B[b]", SyncOutcome::kStopped),
      Sample(kNow + kHour, "A[a]", SyncOutcome::kAccepted, 9),  // after now: not shown
  };
  // The hour holds only B's failures, and the stopped request gives no mark in any span; the day
  // adds A's two replies and the clock-set mark of the applied one, with no mark for the one below
  // minimum; the week adds C three days back; everything holds the same as the week with a
  // twelve-hour step.
  const std::vector<SpanCase> cases = {
      {PlotSpan::kHour, 15.0 / 1440, 0, {K::kTimeout, K::kRefused, K::kNetworkError}, {"B[b]"}},
      {PlotSpan::kDay,
       3 * kHour,
       2,
       {K::kClockSet, K::kTimeout, K::kRefused, K::kNetworkError},
       {"A[a]", "B[b]"}},
      {PlotSpan::kWeek,
       1,
       3,
       {K::kClockSet, K::kTimeout, K::kRefused, K::kNetworkError},
       {"C[c]", "A[a]", "B[b]"}},
      {PlotSpan::kEverything,
       12 * kHour,
       3,
       {K::kClockSet, K::kTimeout, K::kRefused, K::kNetworkError},
       {"C[c]", "A[a]", "B[b]"}},
  };
  for (const SpanCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.span));
    const PlotModel m = BuildPlot(samples, c.span, kNow);
    // Every span's time axis ends exactly at now; its start is only bounded by the ticks checked
    // next.
    EXPECT_NEAR(m.time.max, kNow, 1e-12);
    EXPECT_NEAR(m.time.step, c.timeStep, 1e-12);
    ASSERT_FALSE(m.time.ticks.empty());
    EXPECT_GE(m.time.ticks.front(), m.time.min - 1e-9);
    EXPECT_LE(m.time.ticks.back(), m.time.max + 1e-9);
    EXPECT_EQ(m.offsets.size(), c.offsets);
    EXPECT_EQ(m.roundTrips.size(), c.offsets);
    std::vector<K> kinds;
    for (const PlotMark& mark : m.marks) kinds.push_back(mark.kind);
    EXPECT_THAT(kinds, ElementsAreArray(c.marks));
    EXPECT_THAT(m.series, ElementsAreArray(c.series));
    // Each offset point lies within the offset axis and no earlier than the time axis starts, so
    // points outside the span are not kept.
    for (const PlotPoint& p : m.offsets) {
      EXPECT_GE(p.value, m.offset.min);
      EXPECT_LE(p.value, m.offset.max);
      EXPECT_GE(p.utc, m.time.min);
    }
  }
  // The day's offsets reach 2000 ms: the axis shows 0 to 2000 in steps of 500; the clock set is
  // marked on its server's series.
  const PlotModel day = BuildPlot(samples, PlotSpan::kDay, kNow);
  // The day's offsets are 2000 and 5, so the axis is the 0 to 2000 case of the axis table; C falls
  // outside the day, which makes A series 0, and the clock set is its first mark.
  EXPECT_NEAR(day.offset.min, 0, 1e-9);
  EXPECT_NEAR(day.offset.max, 2000, 1e-9);
  EXPECT_EQ(day.marks.front().series, 0);
  // All round trips are 20 ms, yet the round-trip axis starts at exactly zero.
  EXPECT_EQ(day.roundTrip.min, 0);
  // Nothing in the span: empty series and default axes.
  const PlotModel empty = BuildPlot({}, PlotSpan::kHour, kNow);
  EXPECT_TRUE(empty.series.empty());
  EXPECT_THAT(empty.offset.ticks, ElementsAre(-1, -0.5, 0, 0.5, 1));
}

// The window reads the older file, then the file; with HISTORY=0 it shows this run's requests.
TEST(HistoryPlot, TheHistoryIsReadFromBothFilesOrFromTheRecord) {
  SandboxFiles files;
  HistoryFile history(files);
  SyncRecord record;
  // The record gets a time-out from Lab, an accepted reply from a server whose name has a byte
  // outside ASCII, and a third request that is started only.
  record.started({"Lab", "10.0.0.5"}, kNow - kHour);
  record.timedOut();
  record.started({"Z\xFCrich", "10.0.0.6"}, kNow);
  record.sent(kNow);
  record.accepted({1.5, 20, 1, "GPS", 0.0015}, CorrectionFate::kBelowMinimum);
  record.started({"Lab", "10.0.0.5"}, kNow + kHour);  // still open: not a line yet

  // No keepIn has been called yet, so the samples come from the record: its two finished entries,
  // with the open one left out.
  const std::vector<HistorySample> unkept = LoadHistory(files, history, record);
  ASSERT_EQ(unkept.size(), 2u);
  EXPECT_EQ(unkept[0].outcome, SyncOutcome::kTimeout);
  EXPECT_EQ(unkept[1].server, "Z\xFCrich[10.0.0.6]");  // in the program's text again
  EXPECT_DOUBLE_EQ(unkept[1].offsetMs, 1.5);

  const std::string folder = files.allUsers();
  // Once keepIn sets the folder, LoadHistory reads olderPath and then path, and the record adds
  // nothing more.
  history.keepIn(folder);
  const std::string header = HistoryFile::kHeader;
  files.write(history.olderPath(),
              header + "2026-12-10T12:00:00.000Z,time-out,,,,,,A[a],A,a,,\r\n");
  // The refused line ends in a bare LF rather than CR LF and is still read; the torn last line is
  // dropped, so three samples remain.
  files.write(history.path(), header +
                                  "2026-12-11T12:00:00.000Z,accepted,2.000,30.000,1,0.002,applied,"
                                  "B[b],B,b,GPS,\r\n"
                                  "2026-12-11T13:00:00.000Z,refused,,,,,,B[b],B,b,,Stratum\n"
                                  "2026-12-11T14:00:00.000Z,time-o");  // torn by a crash
  const std::vector<HistorySample> kept = LoadHistory(files, history, record);
  ASSERT_EQ(kept.size(), 3u);
  // The older file's time-out comes first, then the current file's lines in their order.
  EXPECT_EQ(kept[0].server, "A[a]");
  EXPECT_EQ(kept[1].fate, CorrectionFate::kApplied);
  EXPECT_DOUBLE_EQ(kept[1].roundTripMs, 30);
  EXPECT_EQ(kept[2].outcome, SyncOutcome::kRefused);
  // No file yet: nothing to show, and no failure.
  SandboxFiles empty;
  HistoryFile none(empty);
  none.keepIn(empty.allUsers());
  EXPECT_TRUE(LoadHistory(empty, none, record).empty());
}

// A time tick, the axis step, and the label expected for it.
struct LabelCase {
  double at, step;
  std::string time;
};

TEST(HistoryPlot, TicksAreLabelledWithTheTimeOfDayOrTheDate) {
  // Below a day's step a tick reads hour:minute, while a tick at midnight or on a step of days
  // reads day.month.; a tick 1e-12 days short of midnight still counts as midnight.
  const std::vector<LabelCase> cases = {
      {kNow, kHour, "12:00"},
      {kNow + 30.0 / 1440, 15.0 / 1440, "12:30"},
      {kNow - 0.5, 6 * kHour, "12.12."},          // midnight: the date
      {kNow - 0.5 - 1e-12, 6 * kHour, "12.12."},  // a hair below midnight still is
      {kNow - 3.5, 1, "09.12."},                  // a step of days: the date
      {kNow + 0.25, 3 * kHour, "18:00"},
  };
  for (const LabelCase& c : cases) EXPECT_EQ(TimeTickLabel(c.at, c.step), c.time) << c.time;

  // Decimals follow the step: whole steps give none, 0.2 and 0.5 give one, 0.05 gives two; -1e-17
  // prints as 0.0 with no minus sign.
  const std::vector<std::tuple<double, double, std::string>> values = {
      {500, 500, "500"},    {-15, 5, "-15"}, {0.4, 0.2, "0.4"},    {0.25, 0.05, "0.25"},
      {-1e-17, 0.5, "0.0"}, {0, 1, "0"},     {2000, 1000, "2000"}, {-0.5, 0.5, "-0.5"},
  };
  for (const auto& [value, step, label] : values) {
    EXPECT_EQ(ValueTickLabel(value, step), label) << value << " step " << step;
  }
}

// The pointer finds the nearest point or mark within its radius, in either chart, and the line
// that describes it.
TEST(HistoryPlot, ThePointerFindsThePointOrMarkUnderIt) {
  // A's reply is applied, so it also gives a clock-set mark at its time; B gives one reply and one
  // time-out mark.
  const std::vector<HistorySample> samples = {
      Sample(kNow - 3 * kHour, "A[a]", SyncOutcome::kAccepted, 12.5, CorrectionFate::kApplied),
      Sample(kNow - 2 * kHour, "B[b]", SyncOutcome::kAccepted, -4),
      Sample(kNow - 1 * kHour, "B[b]", SyncOutcome::kTimeout),
  };
  const PlotModel m = BuildPlot(samples, PlotSpan::kDay, kNow);
  PlotLayout layout;
  // Areas read left, top, right, bottom in pixels, as the edge checks below show; the mark row
  // sits at y 20, above the offset area.
  layout.offsetArea = {50, 30, 650, 230};
  layout.roundTripArea = {50, 260, 650, 360};
  layout.markRow = 20;
  ASSERT_EQ(m.offsets.size(), 2u);
  ASSERT_EQ(m.marks.size(), 2u);  // the clock set, the time-out
  // Maps a point to pixels through the shared time axis and the given chart's value axis.
  const auto at = [&](const PlotRect& area, const PlotAxis& axis, const PlotPoint& p) {
    return std::pair{PlotX(m.time, area, p.utc), PlotY(axis, area, p.value)};
  };
  const auto [ax, ay] = at(layout.offsetArea, m.offset, m.offsets[0]);
  // Round-trip point 1 is B's, the later of the two replies.
  const auto [bx, by] = at(layout.roundTripArea, m.roundTrip, m.roundTrips[1]);
  const double timeoutX = PlotX(m.time, layout.offsetArea, m.marks[1].utc);

  using What = PlotHit::What;
  // With a radius of 5, an offset of 3 and 3 is about 4.24 away and hits, while 6 to the right
  // misses; marks are hit on the mark row at their time, the clock set sharing A's reply's x; the
  // middle of the offset area between the two hits nothing.
  const std::vector<std::tuple<double, double, std::optional<PlotHit>>> cases = {
      {ax, ay, PlotHit{What::kReply, 0}},
      {ax + 3, ay - 3, PlotHit{What::kReply, 0}},               // near enough
      {ax + 6, ay, std::nullopt},                               // beyond the radius
      {bx - 2, by + 1, PlotHit{What::kReply, 1}},               // the round trip's chart
      {timeoutX, layout.markRow + 2, PlotHit{What::kMark, 1}},  // the time-out's mark
      {ax, layout.markRow, PlotHit{What::kMark, 0}},            // the clock set's
      {(ax + timeoutX) / 2, (layout.offsetArea.top + layout.offsetArea.bottom) / 2, std::nullopt},
  };
  for (const auto& [x, y, hit] : cases) {
    SCOPED_TRACE(testing::Message() << x << "," << y);
    EXPECT_EQ(HitTest(m, layout, x, y, 5), hit);
  }
  // The axes' ends sit at the areas' edges.
  EXPECT_DOUBLE_EQ(PlotX(m.time, layout.offsetArea, m.time.min), 50);
  EXPECT_DOUBLE_EQ(PlotX(m.time, layout.offsetArea, m.time.max), 650);
  EXPECT_DOUBLE_EQ(PlotY(m.offset, layout.offsetArea, m.offset.min), 230);
  EXPECT_DOUBLE_EQ(PlotY(m.offset, layout.offsetArea, m.offset.max), 30);

  // A reply reads time to the second in UTC, the server, a signed offset and the round trip to
  // three decimals; a mark reads its kind in words; an index with no mark gives an empty string.
  EXPECT_EQ(DescribeHit(m, {What::kReply, 0}),
            "2026-12-12 09:00:00 UTC  A[a]  offset +12.500 ms  round trip 20.000 ms");
  EXPECT_EQ(DescribeHit(m, {What::kReply, 1}),
            "2026-12-12 10:00:00 UTC  B[b]  offset -4.000 ms  round trip 20.000 ms");
  EXPECT_EQ(DescribeHit(m, {What::kMark, 0}), "2026-12-12 09:00:00 UTC  A[a]  clock set");
  EXPECT_EQ(DescribeHit(m, {What::kMark, 1}), "2026-12-12 11:00:00 UTC  B[b]  time-out");
  EXPECT_EQ(DescribeHit(m, {What::kMark, 7}), "");
}

}  // namespace
}  // namespace tikla::sim
