#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/sync_record.h"
#include "platform/files.h"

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

class HistoryFile;

// The samples of a history file's text, in its order; the header, a torn line and anything else
// that is not one of the file's lines are passed over.
void ReadHistoryText(std::string_view text, std::vector<HistorySample>& into);

// What a picture of the history shows: the lines of the older file and of the file, oldest first,
// with the server labels in the program's text; while no history is kept (HISTORY=0), the
// requests of this run that ended, as the file would have had them.
std::vector<HistorySample> LoadHistory(const FileSystem& files, const HistoryFile& history,
                                       const SyncRecord& record);

// -- From numbers to a drawing.

// A rectangle in pixels; y grows downwards.
struct PlotRect {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
};

// The pixel column of a time and the pixel row of a value, with the axis's ends at the
// rectangle's edges (the axis's minimum at the bottom).
double PlotX(const PlotAxis& time, const PlotRect& area, double utc);
double PlotY(const PlotAxis& axis, const PlotRect& area, double value);

// Where a picture puts its parts: the offset's chart, the round trip's below it, and the row the
// marks sit on.
struct PlotLayout {
  PlotRect offsetArea;
  PlotRect roundTripArea;
  double markRow = 0;
};

// What lies under the pointer: an accepted reply (shown in both charts: `index` into offsets and
// roundTrips) or a mark (`index` into marks).
struct PlotHit {
  enum class What { kReply, kMark };
  What what;
  size_t index;
  bool operator==(const PlotHit&) const = default;
};

// The point or mark nearest to (x, y) within `radius` pixels, if any.
std::optional<PlotHit> HitTest(const PlotModel& model, const PlotLayout& layout, double x, double y,
                               double radius);

// A line that tells what a hit shows: when, which server, and the values in ms.
std::string DescribeHit(const PlotModel& model, const PlotHit& hit);

// A tick's label: the time of day ("14:30") for steps below a day, the date ("12.12.") at
// midnight and for steps of days; a value with as many decimals as its step needs.
std::string TimeTickLabel(double utc, double step);
std::string ValueTickLabel(double value, double step);

// The words for a mark's kind, as the legend and the hover line show them.
const char* MarkWord(PlotMark::Kind kind);

}  // namespace tikla
