#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/sync_record.h"

namespace tikla {

// The data behind a picture of the history: what to draw where, in numbers, for any front-end
// to draw (nothing here draws).

// One request as the history file keeps it.
struct HistorySample {
  double utc = 0;      // calendar time (UTC)
  std::string server;  // the server's label, as the file writes it
  SyncOutcome outcome = SyncOutcome::kOpen;
  bool hasNumbers = false;
  double offsetMs = 0;
  double roundTripMs = 0;
  CorrectionFate fate = CorrectionFate::kNone;
};

// A line of the history file (without its line end) as a sample; nothing for the header or a
// line that is not one of the file's.
std::optional<HistorySample> ParseHistoryLine(std::string_view line);

// An axis: its ends and the ticks between them, at a round step.
struct PlotAxis {
  double min = 0;
  double max = 1;
  double step = 1;
  std::vector<double> ticks;  // from min to max, `step` apart
};

// An axis for values from `low` to `high`: ends on multiples of a step of 1, 2 or 5 times a
// power of ten, with at most `maxTicks` ticks; an empty or flat range is widened around it.
PlotAxis NiceAxis(double low, double high, int maxTicks = 6);

enum class PlotSpan { kHour, kDay, kWeek, kEverything };

struct PlotPoint {
  double utc;
  double value;
  int series;  // index into PlotModel::series
};

struct PlotMark {
  enum class Kind { kRefused, kTimeout, kNetworkError, kClockSet };
  Kind kind;
  double utc;
  int series;
};

struct PlotModel {
  PlotAxis time;  // calendar days (UTC); ticks on round minutes, hours or days
  PlotAxis offset;
  PlotAxis roundTrip;
  std::vector<std::string> series;  // one per server, in the order they first appear
  std::vector<PlotPoint> offsets;   // accepted replies
  std::vector<PlotPoint> roundTrips;
  std::vector<PlotMark> marks;  // refusals, time-outs, network errors; clock sets
};

// The picture of the samples within `span` up to `nowUtc` (everything: from the first sample on).
PlotModel BuildPlot(const std::vector<HistorySample>& samples, PlotSpan span, double nowUtc);

}  // namespace tikla
