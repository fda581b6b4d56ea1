// The data behind the history's picture: lines read back, round axes, and what a span shows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/history_file.h"
#include "app/history_plot.h"
#include "ntp/calendar.h"
#include "tests/app/simulation.h"

namespace tikla::sim {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr double kNow = 46368.5;  // 2026-12-12 12:00 UTC
constexpr double kHour = 1.0 / 24;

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
  accepted.reference = "=,\"\x01";
  accepted.correctionFate = CorrectionFate::kApplied;
  SyncEntry timeout;
  timeout.startedUtc = kNow - kHour;
  timeout.server = {"B", "b.example"};
  timeout.outcome = SyncOutcome::kTimeout;

  const auto read = [&](const SyncEntry& e) {
    const std::string line = history.line(e);
    return ParseHistoryLine(std::string_view(line).substr(0, line.size() - 2));
  };
  const auto a = read(accepted);
  ASSERT_TRUE(a);
  EXPECT_DOUBLE_EQ(a->utc, kNow);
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
  EXPECT_FALSE(t->hasNumbers);
  EXPECT_EQ(t->fate, CorrectionFate::kNone);

  // What is not a line of the file is nothing.
  const std::string header = HistoryFile::kHeader;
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
    EXPECT_FALSE(ParseHistoryLine(bad)) << bad;
  }
}

struct AxisCase {
  double low, high;
  int maxTicks;
  double min, max, step;
  size_t ticks;
};

TEST(HistoryPlot, AxesEndOnRoundStepsWithinTheirTicks) {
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
    const PlotAxis axis = NiceAxis(c.low, c.high, c.maxTicks);
    SCOPED_TRACE(testing::Message() << c.low << ".." << c.high);
    EXPECT_NEAR(axis.min, c.min, 1e-9);
    EXPECT_NEAR(axis.max, c.max, 1e-9);
    EXPECT_NEAR(axis.step, c.step, 1e-12);
    ASSERT_EQ(axis.ticks.size(), c.ticks);
    EXPECT_NEAR(axis.ticks.front(), c.min, 1e-9);
    EXPECT_NEAR(axis.ticks.back(), c.max, 1e-9);
  }
}

HistorySample Sample(double utc, const std::string& server, SyncOutcome outcome, double offset = 0,
                     CorrectionFate fate = CorrectionFate::kNone) {
  const bool numbers = outcome == SyncOutcome::kAccepted;
  return {utc, server, outcome, numbers, offset, numbers ? 20.0 : 0.0, fate};
}

struct SpanCase {
  PlotSpan span;
  double timeStep;
  size_t offsets;
  std::vector<PlotMark::Kind> marks;
  std::vector<std::string> series;
};

TEST(HistoryPlot, ASpanShowsItsRepliesAsPointsAndTheRestAsMarks) {
  using K = PlotMark::Kind;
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
    for (const PlotPoint& p : m.offsets) {
      EXPECT_GE(p.value, m.offset.min);
      EXPECT_LE(p.value, m.offset.max);
      EXPECT_GE(p.utc, m.time.min);
    }
  }
  // The day's offsets reach 2000 ms: the axis shows 0 to 2000 in steps of 500; the clock set is
  // marked on its server's series.
  const PlotModel day = BuildPlot(samples, PlotSpan::kDay, kNow);
  EXPECT_NEAR(day.offset.min, 0, 1e-9);
  EXPECT_NEAR(day.offset.max, 2000, 1e-9);
  EXPECT_EQ(day.marks.front().series, 0);
  EXPECT_EQ(day.roundTrip.min, 0);
  // Nothing in the span: empty series and default axes.
  const PlotModel empty = BuildPlot({}, PlotSpan::kHour, kNow);
  EXPECT_TRUE(empty.series.empty());
  EXPECT_THAT(empty.offset.ticks, ElementsAre(-1, -0.5, 0, 0.5, 1));
}

}  // namespace
}  // namespace tikla::sim
