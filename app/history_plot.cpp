/*
 * Turns history CSV text back into samples and builds, from the samples, the numbers a front-end
 * needs to draw them. ReadHistoryText cuts text into lines and hands each to ParseHistoryLine,
 * which matches words through HistoryFile's OutcomeWord and FateWord, so it reads what that class
 * writes. LoadHistory reads the older file before the current one, or, without a file, formats
 * this run's ended requests through HistoryFile::line and reads them back. BuildPlot picks the
 * time window, numbers the servers as series, collects points and marks and fits the axes. PlotX,
 * PlotY and HitTest map the model to pixels, and the label functions give its text.
 */
#include "app/history_plot.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>

#include "app/history_file.h"
#include "common/format.h"
#include "ntp/calendar.h"

namespace tikla {

namespace {
// The fields of a CSV line; a quoted field loses its quotes (a doubled one stays one).
std::vector<std::string> SplitCsv(std::string_view line) {
  // Starts with one empty field, so an empty line gives one field and a trailing comma a last
  // empty one: "a,,b" gives three fields.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c != '"') {
        fields.back() += c;
      } else if (i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else {
        // A lone quote ends the quoted part; characters after it still go into the same field.
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

std::optional<double> Number(const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be the number: "1.5ms" and an empty field both give nothing.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "2026-12-12T12:00:00.053Z".
std::optional<double> Instant(const std::string& text) {
  DateTime t;
  char z = 0;
  // The length of 24 and the final 'Z' leave no room for trailing text. The day is checked against
  // its month, so "2026-02-30..." is refused.
  if (text.size() != 24 ||
      std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c", &t.year, &t.month, &t.day, &t.hour,
                  &t.minute, &t.second, &t.millisecond, &z) != 8 ||
      z != 'Z' || t.year < 1 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > DaysInMonth(t.year, t.month) || t.hour > 23 || t.minute > 59 || t.second > 59) {
    return std::nullopt;
  }
  return CalendarFromDateTime(t);
}

// Finds the value whose word equals the text, first match first. kOutcomes has no kOpen, so a line
// with an open request's word is refused.
template <typename T, size_t N>
std::optional<T> Word(const std::string& text, const std::array<T, N>& values,
                      const char* (*word)(T)) {
  for (const T value : values) {
    if (text == word(value)) return value;
  }
  return std::nullopt;
}

constexpr std::array kOutcomes = {SyncOutcome::kAccepted, SyncOutcome::kRefused,
                                  SyncOutcome::kTimeout, SyncOutcome::kNetworkError,
                                  SyncOutcome::kStopped};
constexpr std::array kFates = {CorrectionFate::kNone,      CorrectionFate::kBelowMinimum,
                               CorrectionFate::kPending,   CorrectionFate::kApplied,
                               CorrectionFate::kSetFailed, CorrectionFate::kNotSet,
                               CorrectionFate::kDiscarded, CorrectionFate::kAwaitingConfirmation,
                               CorrectionFate::kConfirmed, CorrectionFate::kNotConfirmed};

// Round steps of the time axis, in days.
constexpr std::array kTimeSteps = {1.0 / 1440, 5.0 / 1440, 15.0 / 1440, 30.0 / 1440, 1.0 / 24,
                                   3.0 / 24,   6.0 / 24,   12.0 / 24,   1.0,         2.0,
                                   7.0,        14.0,       28.0,        91.0,        364.0};

// Takes the smallest step that gives at most maxTicks intervals; with none, the longest. A one-day
// span with 8 ticks: 1/24 gives 24 intervals, 3/24 gives 8, so the step is three hours. The axis
// ends stay exactly at from and to.
PlotAxis TimeAxis(double from, double to, int maxTicks) {
  PlotAxis axis{from, to, kTimeSteps.back(), {}};
  for (const double step : kTimeSteps) {
    if ((to - from) / step <= maxTicks) {
      axis.step = step;
      break;
    }
  }
  // Ticks on whole multiples of the step, counted from day 0 (midnight UTC).
  for (double k = std::ceil(from / axis.step - 1e-9); k * axis.step <= to + 1e-9; ++k) {
    axis.ticks.push_back(k * axis.step);
  }
  return axis;
}
}  // namespace

std::optional<HistorySample> ParseHistoryLine(std::string_view line) {
  const std::vector<std::string> f = SplitCsv(line);
  // Twelve fields, as in the header; the header itself fails at Instant("utc") and is passed over.
  if (f.size() != 12) return std::nullopt;
  HistorySample s;
  const auto utc = Instant(f[0]);
  const auto outcome = Word(f[1], kOutcomes, HistoryFile::OutcomeWord);
  const auto fate = Word(f[6], kFates, HistoryFile::FateWord);
  if (!utc || !outcome || !fate) return std::nullopt;
  s.utc = *utc;
  s.outcome = *outcome;
  s.fate = *fate;
  s.server = f[7];
  // An empty offset means a request without reply numbers. With an offset the round trip must
  // parse too, or the whole line is dropped.
  if (!f[2].empty()) {
    const auto offset = Number(f[2]);
    const auto roundTrip = Number(f[3]);
    if (!offset || !roundTrip) return std::nullopt;
    s.hasNumbers = true;
    s.offsetMs = *offset;
    s.roundTripMs = *roundTrip;
  }
  return s;
}

PlotAxis NiceAxis(double low, double high, int maxTicks) {
  // A NaN end fails the comparison as well, is swapped, and the next line replaces it.
  if (!(low <= high)) std::swap(low, high);
  if (!std::isfinite(low) || !std::isfinite(high)) low = -1, high = 1;
  // A flat range is padded by at least 1 or a tenth of its size: 50..50 becomes 45..55.
  if (high - low < 1e-9) {
    const double pad = std::max(1.0, std::abs(low) * 0.1);
    low -= pad;
    high += pad;
  }
  // At least two ticks, so that maxTicks - 1 below is never zero.
  maxTicks = std::max(maxTicks, 2);
  const double rough = (high - low) / (maxTicks - 1);
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  PlotAxis axis;
  // Tries steps 1, 2, 5, 10, 20 times the power until the rounded ends fit. For -3..12 with 6
  // ticks: rough 3, power 1. A step of 1 gives 16 ticks and a step of 2 gives 9 (-4..12). A step
  // of 5 gives -5..15, five ticks. If none fits, the step of 20 stays.
  for (const double factor : {1.0, 2.0, 5.0, 10.0, 20.0}) {
    axis.step = factor * power;
    axis.min = std::floor(low / axis.step + 1e-9) * axis.step;
    axis.max = std::ceil(high / axis.step - 1e-9) * axis.step;
    if (std::lround((axis.max - axis.min) / axis.step) + 1 <= maxTicks) break;
  }
  const long count = std::lround((axis.max - axis.min) / axis.step);
  for (long i = 0; i <= count; ++i)
    axis.ticks.push_back(axis.min + static_cast<double>(i) * axis.step);
  return axis;
}

PlotModel BuildPlot(const std::vector<HistorySample>& samples, PlotSpan span, double nowUtc) {
  double from = nowUtc;
  switch (span) {
    case PlotSpan::kHour:
      from = nowUtc - 1.0 / 24;
      break;
    case PlotSpan::kDay:
      from = nowUtc - 1;
      break;
    case PlotSpan::kWeek:
      from = nowUtc - 7;
      break;
    case PlotSpan::kEverything:
      // The earliest sample moves the start back; the next line keeps at least a minute of window.
      for (const HistorySample& s : samples) from = std::min(from, s.utc);
      from = std::min(from, nowUtc - 1.0 / 1440);  // at least a minute
      break;
  }
  PlotModel m;
  m.time = TimeAxis(from, nowUtc, 8);
  std::map<std::string, int> seriesOf;
  double lowOffset = INFINITY, highOffset = -INFINITY, highRoundTrip = 0;
  for (const HistorySample& s : samples) {
    // A sample outside the window adds no series, so series numbers count only the servers that
    // are shown.
    if (s.utc < from || s.utc > nowUtc) continue;
    const auto [it, added] = seriesOf.emplace(s.server, static_cast<int>(m.series.size()));
    if (added) m.series.push_back(s.server);
    const int series = it->second;
    switch (s.outcome) {
      case SyncOutcome::kAccepted:
        if (s.hasNumbers) {
          // Offsets and round trips are pushed together, so one index names the same reply in
          // both; HitTest and DescribeHit rely on this.
          m.offsets.push_back({s.utc, s.offsetMs, series});
          m.roundTrips.push_back({s.utc, s.roundTripMs, series});
          lowOffset = std::min(lowOffset, s.offsetMs);
          highOffset = std::max(highOffset, s.offsetMs);
          highRoundTrip = std::max(highRoundTrip, s.roundTripMs);
        }
        break;
      case SyncOutcome::kRefused:
        m.marks.push_back({PlotMark::Kind::kRefused, s.utc, series});
        break;
      case SyncOutcome::kTimeout:
        m.marks.push_back({PlotMark::Kind::kTimeout, s.utc, series});
        break;
      case SyncOutcome::kNetworkError:
        m.marks.push_back({PlotMark::Kind::kNetworkError, s.utc, series});
        break;
      case SyncOutcome::kOpen:
      case SyncOutcome::kStopped:
        break;
    }
    // A clock set is marked whatever the outcome, so an accepted reply can give both a point and a
    // mark.
    if (s.fate == CorrectionFate::kApplied) {
      m.marks.push_back({PlotMark::Kind::kClockSet, s.utc, series});
    }
  }
  // The offset's axis always shows 0; the round trip's starts at 0.
  m.offset = m.offsets.empty() ? NiceAxis(-1, 1)
                               : NiceAxis(std::min(lowOffset, 0.0), std::max(highOffset, 0.0));
  // The round trip's axis reaches at least 1 ms.
  m.roundTrip = NiceAxis(0, std::max(highRoundTrip, 1.0));
  return m;
}

void ReadHistoryText(std::string_view text, std::vector<HistorySample>& into) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a line end is still read.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Drops the CR of the file's CRLF line ends.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto sample = ParseHistoryLine(line)) into.push_back(std::move(*sample));
  }
}

std::vector<HistorySample> LoadHistory(const FileSystem& files, const HistoryFile& history,
                                       const SyncRecord& record) {
  std::vector<HistorySample> samples;
  // Without a file, each ended request goes through the file's own line format and is read back,
  // so the picture matches what a kept file would show.
  if (history.path().empty()) {
    for (const SyncEntry& entry : record.entries()) {
      if (entry.outcome == SyncOutcome::kOpen) continue;
      const std::string line = history.line(entry);
      ReadHistoryText(line, samples);
    }
  } else {
    for (const std::string& path : {history.olderPath(), history.path()}) {
      if (const auto text = files.readFile(path)) ReadHistoryText(*text, samples);
    }
  }
  // Labels are converted only after parsing, from the file's UTF-8 to the program's text.
  for (HistorySample& s : samples) s.server = files.utf8ToProgramText(s.server);
  return samples;
}

double PlotX(const PlotAxis& time, const PlotRect& area, double utc) {
  const double span = time.max - time.min;
  // A zero or NaN span puts every time at the left edge.
  if (!(span > 0)) return area.left;
  return area.left + (utc - time.min) / span * (area.right - area.left);
}

double PlotY(const PlotAxis& axis, const PlotRect& area, double value) {
  const double span = axis.max - axis.min;
  if (!(span > 0)) return area.bottom;
  // y grows downwards: on an axis 0..10 in an area with top 0 and bottom 100, the value 2.5 lands
  // at 75.
  return area.bottom - (value - axis.min) / span * (area.bottom - area.top);
}

std::optional<PlotHit> HitTest(const PlotModel& model, const PlotLayout& layout, double x, double y,
                               double radius) {
  std::optional<PlotHit> best;
  // Compares squared distances against radius squared, so no square root is needed.
  double bestDistance = radius * radius;
  const auto consider = [&](double px, double py, PlotHit hit) {
    const double distance = (px - x) * (px - x) + (py - y) * (py - y);
    // With "<=" a later candidate wins a tie, so a mark beats a point at the same distance.
    if (distance <= bestDistance) {
      bestDistance = distance;
      best = hit;
    }
  };
  for (size_t i = 0; i < model.offsets.size(); ++i) {
    const double px = PlotX(model.time, layout.offsetArea, model.offsets[i].utc);
    consider(px, PlotY(model.offset, layout.offsetArea, model.offsets[i].value),
             {PlotHit::What::kReply, i});
    // A reply is tested in both charts under the same index, so a hit in either names the same
    // reply.
    if (i < model.roundTrips.size()) {
      consider(PlotX(model.time, layout.roundTripArea, model.roundTrips[i].utc),
               PlotY(model.roundTrip, layout.roundTripArea, model.roundTrips[i].value),
               {PlotHit::What::kReply, i});
    }
  }
  for (size_t i = 0; i < model.marks.size(); ++i) {
    // Marks sit on the mark row, in the offset chart's columns.
    consider(PlotX(model.time, layout.offsetArea, model.marks[i].utc), layout.markRow,
             {PlotHit::What::kMark, i});
  }
  return best;
}

namespace {
std::string When(double utc) {
  const DateTime t = DateTimeFromCalendar(utc);
  return Format("%04d-%02d-%02d %02d:%02d:%02d UTC", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
}

std::string SeriesName(const PlotModel& model, int series) {
  return series >= 0 && static_cast<size_t>(series) < model.series.size()
             ? model.series[static_cast<size_t>(series)]
             : std::string();
}
}  // namespace

std::string DescribeHit(const PlotModel& model, const PlotHit& hit) {
  if (hit.what == PlotHit::What::kReply) {
    // An index beyond the model gives an empty line.
    if (hit.index >= model.offsets.size()) return "";
    const PlotPoint& p = model.offsets[hit.index];
    std::string text =
        When(p.utc) + "  " + SeriesName(model, p.series) + Format("  offset %+.3f ms", p.value);
    if (hit.index < model.roundTrips.size()) {
      text += Format("  round trip %.3f ms", model.roundTrips[hit.index].value);
    }
    return text;
  }
  if (hit.index >= model.marks.size()) return "";
  const PlotMark& m = model.marks[hit.index];
  return When(m.utc) + "  " + SeriesName(model, m.series) + "  " + MarkWord(m.kind);
}

std::string TimeTickLabel(double utc, double step) {
  // Half a millisecond rounds a tick that sits a hair below its minute.
  const DateTime t = DateTimeFromCalendar(utc + 0.5 / kMsPerDay);
  // A step of a day or more, or a tick at midnight, shows the date; any other tick shows the time
  // of day.
  if (step >= 1 - 1e-9 || (t.hour == 0 && t.minute == 0)) {
    return Format("%02d.%02d.", t.day, t.month);
  }
  return Format("%02d:%02d", t.hour, t.minute);
}

std::string ValueTickLabel(double value, double step) {
  int decimals = 0;
  // Counts how often the step must be multiplied by 10 to become whole, at most 6 times: a step of
  // 0.25 gives 2 decimals, so 0.5 reads "0.50".
  for (double s = step; decimals < 6 && std::abs(s - std::round(s)) > 1e-9 * std::max(1.0, s);
       s *= 10) {
    ++decimals;
  }
  if (std::abs(value) < step * 1e-6) value = 0;  // no "-0"
  return Format("%.*f", decimals, value);
}

const char* MarkWord(PlotMark::Kind kind) {
  switch (kind) {
    case PlotMark::Kind::kRefused:
      return "refused";
    case PlotMark::Kind::kTimeout:
      return "time-out";
    case PlotMark::Kind::kNetworkError:
      return "network error";
    case PlotMark::Kind::kClockSet:
      return "clock set";
  }
  // Reached only for a value outside the four kinds.
  return "";
}

}  // namespace tikla
