/*
 * Shows the sync history as two charts over time, offset above and round trip below, with a row of
 * event marks and a legend of servers. Samples come from the Source, and setSpan turns them into
 * model_ for the chosen span. computeLayout places the charts in layout_, and paint draws model_
 * into them through a memory bitmap. Mouse moves hit-test model_ against layout_ for the pointer's
 * line. Every size is a 96 DPI design value passed through scale(). Closing hides the window and
 * drops its data, and show() reloads it.
 */
#include "ui/win32/history_window.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "common/format.h"
#include "ntp/calendar.h"
#include "ui/win32/resources/resource_ids.h"

namespace tikla::ui::win32 {

using tikla::win32::selectObject;
using tikla::win32::UniqueFont;
using tikla::win32::UniqueSelection;
using tikla::win32::widenAnsi;

namespace {

constexpr wchar_t kClassName[] = L"TiklaHistory";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr int kWidth = 900;  // at 96 DPI
// Both sizes go through scale(), so at 144 DPI the window opens at 1350 x 900.
constexpr int kHeight = 600;

// These are deleters for the Unique wrapper: a GDI object is freed with DeleteObject and a memory
// device context with DeleteDC, while nullptr marks an empty handle.
struct GdiObjectTraits {
  static HGDIOBJ invalid() { return nullptr; }
  static void close(HGDIOBJ h) { DeleteObject(h); }
};
struct MemoryDcTraits {
  static HDC invalid() { return nullptr; }
  static void close(HDC h) { DeleteDC(h); }
};
using GdiObject = tikla::win32::Unique<GdiObjectTraits>;
using MemoryDc = tikla::win32::Unique<MemoryDcTraits>;

// A pen or a brush selected into a device context for as long as it lives; the one it replaced
// goes back before it is deleted.
class Selected {
 public:
  // selection_ is declared after object_, so it is destroyed first. The previous object is
  // therefore selected back before object_ deletes the pen or brush.
  Selected(HDC dc, HGDIOBJ object) : object_(object), selection_(selectObject(dc, object)) {}

 private:
  GdiObject object_;
  UniqueSelection selection_;
};

// Non-solid styles go through ExtCreatePen as geometric pens, because CreatePen draws styled lines
// only at width 1, and the width here can exceed 1 at high DPI.
Selected pen(HDC dc, COLORREF colour, int width, int style = PS_SOLID) {
  if (style == PS_SOLID) return {dc, CreatePen(PS_SOLID, width, colour)};
  LOGBRUSH stroke{BS_SOLID, colour, 0};
  return {dc, ExtCreatePen(PS_GEOMETRIC | static_cast<DWORD>(style) | PS_ENDCAP_FLAT,
                           static_cast<DWORD>(width), &stroke, 0, nullptr)};
}
Selected brush(HDC dc, COLORREF colour) {
  return {dc, CreateSolidBrush(colour)};
}
Selected hollow(HDC dc) {
  // A stock object: deleting it does nothing.
  return {dc, GetStockObject(HOLLOW_BRUSH)};
}

// One colour per server, told apart also by those who see few colours.
constexpr std::array<COLORREF, 8> kSeriesColours = {
    RGB(0, 114, 178),   RGB(213, 94, 0),   RGB(0, 158, 115), RGB(230, 159, 0),
    RGB(204, 121, 167), RGB(86, 180, 233), RGB(90, 90, 90),  RGB(150, 110, 50),
};
// Series beyond eight reuse the palette cyclically, so series 9 takes the colour of series 1 (9 %
// 8).
COLORREF seriesColour(int series) {
  return kSeriesColours[static_cast<size_t>(series) % kSeriesColours.size()];
}
constexpr COLORREF kInk = RGB(40, 40, 40);
constexpr COLORREF kGrid = RGB(228, 228, 228);
constexpr COLORREF kFrame = RGB(160, 160, 160);
constexpr COLORREF kZero = RGB(120, 120, 120);
constexpr COLORREF kClockSet = RGB(0, 140, 60);
constexpr COLORREF kPaper = RGB(255, 255, 255);
constexpr COLORREF kBand = RGB(240, 240, 240);

// Index i of both arrays belongs to one radio button: the button with identifier kFirstSpanButton
// + i selects kSpans[i].
constexpr std::array<const wchar_t*, 4> kSpanCaptions = {L"Hour", L"Day", L"Week", L"All"};
constexpr std::array<PlotSpan, 4> kSpans = {PlotSpan::kHour, PlotSpan::kDay, PlotSpan::kWeek,
                                            PlotSpan::kEverything};

// Rounds half away from zero, so 12.5 becomes 13 and -12.5 becomes -13.
int px(double v) {
  return static_cast<int>(std::lround(v));
}

// Each call sets the alignment again, so (x, y) always means the corner or centre that `align`
// names, whatever the previous call left.
void text(HDC dc, int x, int y, const std::string& s, UINT align = TA_LEFT | TA_TOP) {
  SetTextAlign(dc, align);
  const std::wstring w = widenAnsi(s);
  TextOutW(dc, x, y, w.c_str(), static_cast<int>(w.size()));
}

// Gives the width in pixels in the font currently selected into dc. The time labels use it to keep
// from overlapping.
int textWidth(HDC dc, const std::string& s) {
  const std::wstring w = widenAnsi(s);
  SIZE size{};
  GetTextExtentPoint32W(dc, w.c_str(), static_cast<int>(w.size()), &size);
  return size.cx;
}

std::string spanWords(PlotSpan span) {
  switch (span) {
    case PlotSpan::kHour:
      return "The last hour";
    case PlotSpan::kDay:
      return "The last day";
    case PlotSpan::kWeek:
      return "The last week";
    case PlotSpan::kEverything:
      return "Everything in the history";
  }
  // Reached only for a value outside the four spans.
  return "";
}

std::string dateTime(double utc) {
  const DateTime t = DateTimeFromCalendar(utc);
  // Zero-padded year-month-day and hour:minute, without seconds.
  return Format("%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
}

}  // namespace

// Holds the fonts so applyFont can swap them when the DPI changes. lineHeight is the text line
// pitch in pixels at the current DPI.
struct Win32HistoryWindow::Gdi {
  UniqueFont font;
  UniqueFont bold;
  int lineHeight = 0;
};

// Steps run in this order: a first DPI from the screen, the window, the span buttons, the window's
// own DPI, then the fonts, the span and the layout. applyFont needs the buttons so it can give
// them the font, and setSpan needs them to check the right one.
Win32HistoryWindow::Win32HistoryWindow(EventLoop& loop, Source source)
    : WindowBase(loop), source_(std::move(source)), gdi_(std::make_unique<Gdi>()) {
  dpi_ = screenDpi();
  const auto icon =
      static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_TIKLA),
                                    IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
  create(kClassName, L"Tikla history", kStyle, 0, scale(kWidth), scale(kHeight), icon);
  // Only the first button carries WS_GROUP, so the four auto radio buttons form one group and
  // checking one unchecks the rest.
  for (size_t i = 0; i < kSpans.size(); ++i) {
    spanButtons_.push_back(createChild(
        hwnd(), L"BUTTON", kSpanCaptions[i],
        WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON | BS_PUSHLIKE | (i == 0 ? WS_GROUP : 0), 0,
        kFirstSpanButton + static_cast<int>(i)));
  }
  // Its own DPI once it is there (it may sit on another monitor than the primary one).
  const int own = windowDpi(hwnd());
  // The window is resized only when the DPI differs, and SWP_NOMOVE keeps the position already
  // chosen. Created at 96 DPI but sitting on a 144 DPI monitor, it grows from 900 x 600 to 1350 x
  // 900.
  if (own != dpi_) {
    dpi_ = own;
    SetWindowPos(hwnd(), nullptr, 0, 0, scale(kWidth), scale(kHeight),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  applyFont();
  setSpan(span_);
  layoutChildren();
}

// Marks the window dead. Queued tasks and record callbacks that hold a weak pointer to alive_ then
// skip their work.
Win32HistoryWindow::~Win32HistoryWindow() {
  *alive_ = false;
}

// MulDiv rounds, so 70 design pixels at 120 DPI give 88 (87.5 rounded).
int Win32HistoryWindow::scale(int designPixels) const {
  return MulDiv(designPixels, dpi_, 96);
}

// Derives both fonts from the system message font at 9 points for the current DPI. lfHeight is
// -MulDiv(9, dpi, 72), which is -12 at 96 DPI and -18 at 144, and a negative value asks for
// character height.
void Win32HistoryWindow::applyFont() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  LOGFONTW font = metrics.lfMessageFont;
  font.lfHeight = -MulDiv(9, dpi_, 72);
  font.lfWidth = 0;
  font.lfWeight = FW_NORMAL;
  auto normal = UniqueFont(CreateFontIndirectW(&font));
  font.lfWeight = FW_BOLD;
  auto bold = UniqueFont(CreateFontIndirectW(&font));
  // The buttons take the new font before the old one is deleted.
  for (const HWND button : spanButtons_) {
    SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(normal.get()), TRUE);
  }
  gdi_->font = std::move(normal);
  gdi_->bold = std::move(bold);
  // The line pitch is 15 design pixels, scaled like every other size.
  gdi_->lineHeight = MulDiv(15, dpi_, 96);
}

void Win32HistoryWindow::show() {
  // Reloads before showing, so a window whose samples WM_CLOSE dropped shows the current history.
  // A minimised window is restored, not just shown.
  reload();
  if (IsIconic(hwnd())) {
    ShowWindow(hwnd(), SW_RESTORE);
  } else {
    ShowWindow(hwnd(), SW_SHOW);
  }
  SetForegroundWindow(hwnd());
  BringWindowToTop(hwnd());
}

// Refreshes only once an entry's outcome is no longer kOpen. The weak pointer keeps the callback
// harmless after the window is gone.
void Win32HistoryWindow::follow(SyncRecord& record) {
  record.subscribe(
      [alive = std::weak_ptr<bool>(alive_), this](const SyncRecord&, const SyncEntry* entry) {
        const auto lives = alive.lock();
        if (lives && *lives && entry && entry->outcome != SyncOutcome::kOpen) refresh();
      });
}

// The window is created on first use only, with the source loaded and the record followed once.
// Later calls reuse the window in slot and only show it again.
void ShowHistoryWindow(std::unique_ptr<Win32HistoryWindow>& slot, EventLoop& loop,
                       SyncRecord& record,
                       const std::function<Win32HistoryWindow::Source()>& source) {
  if (!slot) {
    slot = std::make_unique<Win32HistoryWindow>(loop, source());
    slot->follow(record);
  }
  slot->show();
}

void Win32HistoryWindow::refresh() {
  // Coalesces updates: while a refresh is posted, further calls return at once, so a burst of
  // finished entries gives one reload. A hidden window skips the refresh entirely, because show()
  // reloads anyway.
  if (!IsWindowVisible(hwnd()) || refreshPosted_) return;
  refreshPosted_ = true;
  loop().post([this, alive = std::weak_ptr<bool>(alive_)] {
    const auto lives = alive.lock();
    if (!lives || !*lives) return;
    // Cleared before the reload so the next finished entry can post again. Visibility is tested
    // again because the window may have been closed while the task waited.
    refreshPosted_ = false;
    if (IsWindowVisible(hwnd())) reload();
  });
}

void Win32HistoryWindow::reload() {
  // Without a load function the history is empty. setSpan then rebuilds the model from the new
  // samples.
  samples_ = source_.load ? source_.load() : std::vector<HistorySample>();
  setSpan(span_);
}

// Checks the matching radio button and rebuilds the plot for the span ending at nowUtc, or at 0
// when the source gives no clock. The hover is dropped because its index points into the old
// model, and paint would read model_ arrays with it.
void Win32HistoryWindow::setSpan(PlotSpan span) {
  span_ = span;
  for (size_t i = 0; i < kSpans.size() && i < spanButtons_.size(); ++i) {
    SendMessageW(spanButtons_[i], BM_SETCHECK, kSpans[i] == span ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  model_ = BuildPlot(samples_, span_, source_.nowUtc ? source_.nowUtc() : 0);
  hovered_.reset();
  hoverText_.clear();
  InvalidateRect(hwnd(), nullptr, FALSE);
}

void Win32HistoryWindow::layoutChildren() {
  // The buttons are 64 design pixels wide, set 4 apart and 10 in, so at 96 DPI they start at x =
  // 10, 78, 146 and 214.
  const int width = scale(64);
  for (size_t i = 0; i < spanButtons_.size(); ++i) {
    SetWindowPos(spanButtons_[i], nullptr, scale(10) + static_cast<int>(i) * (width + scale(4)),
                 scale(8), width, scale(25), SWP_NOZORDER | SWP_NOACTIVATE);
  }
  RECT client{};
  GetClientRect(hwnd(), &client);
  computeLayout(client.right, client.bottom);
  InvalidateRect(hwnd(), nullptr, FALSE);
}

// The charts between a margin for the value labels on the left and the legend on the right; the
// marks' row above the offset's chart; the time labels below the round trip's; the pointer's line
// along the bottom.
void Win32HistoryWindow::computeLayout(int width, int height) {
  // The legend takes a quarter of the width, held between 120 and 210 design pixels. At 96 DPI a
  // client 900 wide gives 210 (225 capped), and one 600 wide gives 150.
  const int legendWidth = std::min(scale(210), std::max(scale(120), width / 4));
  const double left = scale(70);
  // The charts keep at least 50 pixels of width however narrow the window is.
  const double right =
      std::max(left + scale(50), static_cast<double>(width - legendWidth - scale(16)));
  const int statusHeight = scale(24);
  statusLine_ = {0, height - statusHeight, width, height};
  const double markRow = scale(86);
  const double top = markRow + scale(12);
  // The charts also keep at least 80 pixels of height, and 28 pixels stay free for the time labels
  // above the pointer's line.
  const double bottom =
      std::max(top + scale(80), static_cast<double>(height - statusHeight - scale(28)));
  const double gap = scale(34);  // the round trip's title between the two
  // The offset chart takes 58% of the height left after the gap, and the round trip takes the
  // rest. With top 98 and bottom 548 at 96 DPI, that is (548 - 98 - 34) * 0.58 = 241.28 pixels.
  const double offsetHeight = (bottom - top - gap) * 0.58;
  layout_.markRow = markRow;
  layout_.offsetArea = {left, top, right, top + offsetHeight};
  layout_.roundTripArea = {left, top + offsetHeight + gap, right, bottom};
  // Both charts share left and right edges. The legend starts 16 pixels right of them and spans
  // the same height.
  legend_ = {px(right) + scale(16), px(top), width - scale(8), px(bottom)};
}

void Win32HistoryWindow::hover(int x, int y) {
  // Repaints only when HitTest's result differs from the current hover, so moving without changing
  // the hit costs no repaint.
  const auto hit = HitTest(model_, layout_, x, y, scale(6));
  if (hit == hovered_) return;
  hovered_ = hit;
  hoverText_ = hit ? DescribeHit(model_, *hit) : std::string();
  InvalidateRect(hwnd(), nullptr, FALSE);
}

namespace {

// A mark's shape at (x, y), `r` pixels from its centre to its edge.
void drawMark(HDC dc, PlotMark::Kind kind, int x, int y, int r, COLORREF colour, int lineWidth) {
  // Each kind has its own shape, so marks stay apart without colour: a cross for refused, an
  // outlined triangle for a timeout and an outlined square for a network error. A clock set is
  // always a filled green diamond, whatever colour is passed.
  switch (kind) {
    case PlotMark::Kind::kRefused: {
      const auto p = pen(dc, colour, lineWidth);
      MoveToEx(dc, x - r, y - r, nullptr);
      // LineTo leaves out its end point, and the extra pixel makes the stroke reach the corner.
      LineTo(dc, x + r + 1, y + r + 1);
      MoveToEx(dc, x - r, y + r, nullptr);
      LineTo(dc, x + r + 1, y - r - 1);
      break;
    }
    case PlotMark::Kind::kTimeout: {
      const auto p = pen(dc, colour, lineWidth);
      const auto b = brush(dc, kPaper);
      const POINT triangle[] = {{x - r, y - r}, {x + r, y - r}, {x, y + r}};
      Polygon(dc, triangle, 3);
      break;
    }
    case PlotMark::Kind::kNetworkError: {
      const auto p = pen(dc, colour, lineWidth);
      const auto b = brush(dc, kPaper);
      // Rectangle excludes its right and bottom edges, hence the +1 to make the square symmetric
      // about (x, y).
      Rectangle(dc, x - r, y - r, x + r + 1, y + r + 1);
      break;
    }
    case PlotMark::Kind::kClockSet: {
      const auto p = pen(dc, kClockSet, 1);
      const auto b = brush(dc, kClockSet);
      const POINT diamond[] = {{x, y - r - 1}, {x + r + 1, y}, {x, y + r + 1}, {x - r - 1, y}};
      Polygon(dc, diamond, 4);
      break;
    }
  }
}

void drawDot(HDC dc, int x, int y, int r, COLORREF colour) {
  const auto p = pen(dc, colour, 1);
  const auto b = brush(dc, colour);
  Ellipse(dc, x - r, y - r, x + r + 1, y + r + 1);
}

}  // namespace

// Draws the whole client area into dc, which WM_PAINT makes a memory bitmap. Every pen, brush and
// font selected here goes back when its scope ends.
void Win32HistoryWindow::paint(HDC dc, const RECT& client) {
  // At least one pixel, so lines stay visible even when scale(1) rounds to 0.
  const int s1 = std::max(1, scale(1));
  {
    const auto b = brush(dc, kPaper);
    const auto p = pen(dc, kPaper, 1);
    // The pen matches the paper, and the +1 reaches the excluded edges, so every pixel is painted;
    // WM_ERASEBKGND relies on this.
    Rectangle(dc, client.left, client.top, client.right + 1, client.bottom + 1);
  }
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, kInk);
  const auto font = selectObject(dc, gdi_->font.get());
  const int line = gdi_->lineHeight;

  // What the picture covers, right of the span's buttons.
  const PlotRect& oa = layout_.offsetArea;
  const PlotRect& ra = layout_.roundTripArea;
  {
    const auto bold = selectObject(dc, gdi_->bold.get());
    // The heading starts past the four span buttons. At 96 DPI they end at x = 278, and the
    // heading begins at 294.
    text(dc, scale(10) + 4 * scale(68) + scale(12), scale(12),
         spanWords(span_) + ": " + dateTime(model_.time.min) + " to " + dateTime(model_.time.max) +
             " UTC");
  }

  // The value axes: grid, labels, title.
  const auto valueAxis = [&](const PlotRect& area, const PlotAxis& axis, const char* title,
                             bool zeroLine) {
    {
      // Grid lines go at each value tick and each time tick, under everything drawn later.
      const auto g = pen(dc, kGrid, s1);
      for (const double tick : axis.ticks) {
        const int y = px(PlotY(axis, area, tick));
        MoveToEx(dc, px(area.left), y, nullptr);
        LineTo(dc, px(area.right), y);
      }
      for (const double tick : model_.time.ticks) {
        const int x = px(PlotX(model_.time, area, tick));
        MoveToEx(dc, x, px(area.top), nullptr);
        LineTo(dc, x, px(area.bottom));
      }
    }
    // A zero line is drawn only when zero lies strictly inside the axis range, and the round-trip
    // chart asks for none.
    if (zeroLine && axis.min < 0 && axis.max > 0) {
      const auto z = pen(dc, kZero, s1);
      const int y = px(PlotY(axis, area, 0));
      MoveToEx(dc, px(area.left), y, nullptr);
      LineTo(dc, px(area.right), y);
    }
    {
      const auto f = pen(dc, kFrame, s1);
      const auto h = hollow(dc);
      Rectangle(dc, px(area.left), px(area.top), px(area.right) + 1, px(area.bottom) + 1);
    }
    for (const double tick : axis.ticks) {
      // Value labels are right-aligned 6 pixels left of the chart and moved up half a line to
      // centre on their tick.
      text(dc, px(area.left) - scale(6), px(PlotY(axis, area, tick)) - line / 2,
           ValueTickLabel(tick, axis.step), TA_RIGHT | TA_TOP);
    }
    // An empty title draws nothing, so the offset chart's title can be placed above the marks' row
    // instead.
    if (*title == '\0') return;
    const auto bold = selectObject(dc, gdi_->bold.get());
    text(dc, px(area.left), px(area.top) - line - scale(4), title);
  };
  const int titleShift = scale(16);  // the offset's title sits above the marks' row
  valueAxis(ra, model_.roundTrip, "Round trip (ms)", false);
  // The offset's title above the marks' row, the row's name in the margin.
  valueAxis(oa, model_.offset, "", true);
  {
    const auto bold = selectObject(dc, gdi_->bold.get());
    text(dc, px(oa.left), px(layout_.markRow) - titleShift - line, "Offset (ms)");
  }
  // Names the marks' row in the label margin, level with the row.
  text(dc, px(oa.left) - scale(6), px(layout_.markRow) - line / 2, "Events", TA_RIGHT | TA_TOP);
  {
    const auto g = pen(dc, kGrid, s1);
    MoveToEx(dc, px(oa.left), px(layout_.markRow), nullptr);
    LineTo(dc, px(oa.right), px(layout_.markRow));
  }

  // The time labels below the round trip's chart, where they do not run into each other.
  int lastRight = -1 << 30;
  // lastRight starts far left so the first label always fits. A later label is skipped if it would
  // start within 6 pixels of the last one drawn, so with labels 60 wide and ticks 50 apart, every
  // second label is drawn.
  for (const double tick : model_.time.ticks) {
    const std::string label = TimeTickLabel(tick, model_.time.step);
    const int x = px(PlotX(model_.time, ra, tick));
    const int half = textWidth(dc, label) / 2;
    if (x - half < lastRight + scale(6)) continue;
    text(dc, x, px(ra.bottom) + scale(4), label, TA_CENTER | TA_TOP);
    lastRight = x + half;
  }
  // UTC goes after the chart's right edge or after the last label, whichever lies further right.
  text(dc, std::max(px(ra.right), lastRight) + scale(8), px(ra.bottom) + scale(4), "UTC");

  // Clock sets: a dotted line across both charts.
  for (const PlotMark& mark : model_.marks) {
    if (mark.kind != PlotMark::Kind::kClockSet) continue;
    const auto p = pen(dc, kClockSet, s1, PS_DOT);
    // The two charts share left and right edges, so an x from oa also serves ra.
    const int x = px(PlotX(model_.time, oa, mark.utc));
    MoveToEx(dc, x, px(oa.top), nullptr);
    LineTo(dc, x, px(oa.bottom));
    MoveToEx(dc, x, px(ra.top), nullptr);
    LineTo(dc, x, px(ra.bottom));
  }

  // The replies: each server's points joined by a thin line, in its colour.
  const int r = scale(3);
  const auto series = [&](const std::vector<PlotPoint>& points, const PlotAxis& axis,
                          const PlotRect& area) {
    // Clips to the chart widened by the dot radius above and below, so dots at the axis limits
    // show whole while nothing spills into the margins. The region can be deleted at once because
    // SelectClipRgn copies it.
    const auto clip = [&] {
      const HRGN region = CreateRectRgn(px(area.left), px(area.top) - r, px(area.right) + 1,
                                        px(area.bottom) + r + 1);
      SelectClipRgn(dc, region);
      DeleteObject(region);
    };
    clip();
    // One pen and one brush per server, not per point: a week holds thousands of them.
    for (size_t k = 0; k < model_.series.size(); ++k) {
      const int index = static_cast<int>(k);
      const auto p = pen(dc, seriesColour(index), s1);
      bool first = true;
      // A server's points are joined in their order in `points`. The dots go on in a second pass
      // so the lines lie under them.
      for (const PlotPoint& point : points) {
        if (point.series != index) continue;
        const int x = px(PlotX(model_.time, area, point.utc));
        const int y = px(PlotY(axis, area, point.value));
        if (first) {
          MoveToEx(dc, x, y, nullptr);
        } else {
          LineTo(dc, x, y);
        }
        first = false;
      }
      const auto b = brush(dc, seriesColour(index));
      for (const PlotPoint& point : points) {
        if (point.series != index) continue;
        const int x = px(PlotX(model_.time, area, point.utc));
        const int y = px(PlotY(axis, area, point.value));
        Ellipse(dc, x - r, y - r, x + r + 1, y + r + 1);
      }
    }
    SelectClipRgn(dc, nullptr);
  };
  series(model_.offsets, model_.offset, oa);
  series(model_.roundTrips, model_.roundTrip, ra);

  // The marks on their row.
  const int mr = scale(4);
  // Marks take their server's colour, except clock sets, which drawMark paints green.
  for (const PlotMark& mark : model_.marks) {
    drawMark(dc, mark.kind, px(PlotX(model_.time, oa, mark.utc)), px(layout_.markRow), mr,
             seriesColour(mark.series), std::max(1, scale(2)));
  }

  // When the span has no servers, a note goes in the middle of the offset chart.
  if (model_.series.empty()) {
    text(dc, px((oa.left + oa.right) / 2), px((oa.top + oa.bottom) / 2) - line / 2,
         "No requests in this span", TA_CENTER | TA_TOP);
  }

  // What the pointer rests on, ringed.
  if (hovered_) {
    const auto p = pen(dc, kInk, std::max(1, scale(2)));
    const auto h = hollow(dc);
    const int ring = scale(7);
    const auto circle = [&](int x, int y) {
      Ellipse(dc, x - ring, y - ring, x + ring + 1, y + ring + 1);
    };
    // A reply is ringed on both charts when a round trip exists at the same index. A mark is
    // ringed on the marks' row.
    if (hovered_->what == PlotHit::What::kReply) {
      const PlotPoint& o = model_.offsets[hovered_->index];
      circle(px(PlotX(model_.time, oa, o.utc)), px(PlotY(model_.offset, oa, o.value)));
      // Offsets and round trips are read at the same index, and this check keeps the read inside
      // roundTrips.
      if (hovered_->index < model_.roundTrips.size()) {
        const PlotPoint& t = model_.roundTrips[hovered_->index];
        circle(px(PlotX(model_.time, ra, t.utc)), px(PlotY(model_.roundTrip, ra, t.value)));
      }
    } else {
      circle(px(PlotX(model_.time, oa, model_.marks[hovered_->index].utc)), px(layout_.markRow));
    }
  }

  // The legend: the servers, then what the shapes mean.
  {
    // The heading sits one line above the legend's top, level with the charts' top edge.
    int y = legend_.top - line - scale(4);
    const int x = legend_.left;
    {
      const auto bold = selectObject(dc, gdi_->bold.get());
      text(dc, x, y, "Servers");
    }
    y += line + scale(6);
    for (size_t k = 0; k < model_.series.size(); ++k) {
      const int cy = y + line / 2;
      {
        const auto p = pen(dc, seriesColour(static_cast<int>(k)), s1);
        MoveToEx(dc, x, cy, nullptr);
        LineTo(dc, x + scale(18), cy);
      }
      drawDot(dc, x + scale(9), cy, r, seriesColour(static_cast<int>(k)));
      RECT name{x + scale(24), y, legend_.right, y + line + scale(2)};
      const std::wstring wide = widenAnsi(model_.series[k]);
      DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &name,
                DT_LEFT | DT_TOP | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
      y += line + scale(5);
      // The server list stops early to keep about six rows for the Marks heading and its four
      // kinds below.
      if (y > legend_.bottom - 6 * (line + scale(5))) break;  // room for the marks' part
    }
    y += scale(10);
    {
      const auto bold = selectObject(dc, gdi_->bold.get());
      text(dc, x, y, "Marks");
    }
    y += line + scale(6);
    // The kinds are drawn in ink rather than a server's colour, since the shape alone tells them
    // apart; the clock set stays green.
    constexpr std::array kinds = {PlotMark::Kind::kClockSet, PlotMark::Kind::kTimeout,
                                  PlotMark::Kind::kRefused, PlotMark::Kind::kNetworkError};
    for (const PlotMark::Kind kind : kinds) {
      drawMark(dc, kind, x + scale(9), y + line / 2, mr, kInk, std::max(1, scale(2)));
      text(dc, x + scale(24), y, MarkWord(kind));
      y += line + scale(5);
    }
  }

  // The pointer's line.
  {
    const auto b = brush(dc, kBand);
    const auto p = pen(dc, kFrame, 1);
    // The band reaches one pixel past each side, so its frame shows only at the top and bottom.
    Rectangle(dc, statusLine_.left - 1, statusLine_.top, statusLine_.right + 1,
              statusLine_.bottom + 1);
  }
  // Shows the hovered item's description when there is one, and otherwise the counts of replies
  // and marks.
  const std::string status = !hoverText_.empty()
                                 ? hoverText_
                                 : Format("%zu replies, %zu marks. Point at one to see its values.",
                                          model_.offsets.size(), model_.marks.size());
  text(dc, statusLine_.left + scale(10), (statusLine_.top + statusLine_.bottom) / 2 - line / 2,
       status);
}

// WM_SIZE and WM_DPICHANGED keep layout_ and the fonts current for painting. The span buttons'
// clicks arrive as WM_COMMAND, and anything not handled here goes to WindowBase.
LRESULT Win32HistoryWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT covers every pixel
    case WM_PAINT: {
      PAINTSTRUCT ps;
      const HDC dc = BeginPaint(hwnd(), &ps);
      RECT client{};
      GetClientRect(hwnd(), &client);
      // Keeps at least one pixel each way, so the bitmap is never requested with a zero size.
      const int width = std::max(1, static_cast<int>(client.right));
      const int height = std::max(1, static_cast<int>(client.bottom));
      // Drawn into a bitmap, then copied at once: nothing flickers.
      MemoryDc memory(CreateCompatibleDC(dc));
      // The bitmap is made compatible with dc, not with memory: a new memory context holds a 1 x 1
      // monochrome bitmap, so a bitmap matching it would be black and white.
      GdiObject bitmap(CreateCompatibleBitmap(dc, width, height));
      // If either creation fails, drawing is skipped, and EndPaint still runs so the update region
      // is validated.
      if (memory && bitmap) {
        const auto selected = selectObject(memory.get(), bitmap.get());
        paint(memory.get(), client);
        BitBlt(dc, 0, 0, width, height, memory.get(), 0, 0, SRCCOPY);
      }
      EndPaint(hwnd(), &ps);
      return 0;
    }
    case WM_SIZE:
      // LOWORD and HIWORD of lParam are the new client width and height.
      computeLayout(LOWORD(lParam), HIWORD(lParam));
      InvalidateRect(hwnd(), nullptr, FALSE);
      return 0;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      // The smallest size the user can drag to, which is 520 x 400 at 96 DPI.
      info->ptMinTrackSize = {scale(520), scale(400)};
      return 0;
    }
    case WM_MOUSEMOVE:
      // Cast to short first, because coordinates left of or above the client area arrive as
      // negative values, which LOWORD alone would turn into large positives.
      hover(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
      return 0;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      // Only clicks from the four span buttons are taken here, and other commands fall through to
      // WindowBase.
      if (HIWORD(wParam) == BN_CLICKED && id >= kFirstSpanButton &&
          id < kFirstSpanButton + static_cast<int>(kSpans.size())) {
        setSpan(kSpans[static_cast<size_t>(id - kFirstSpanButton)]);
        return 0;
      }
      break;
    }
    case WM_DPICHANGED: {
      // The new DPI is in HIWORD of wParam. The fonts are rebuilt first, then the window takes the
      // suggested rectangle, and the children are laid out for the new size.
      dpi_ = HIWORD(wParam);
      applyFont();
      TakeSuggestedRect(hwnd(), lParam);
      layoutChildren();
      return 0;
    }
    case WM_CLOSE:
      // Hidden, not destroyed: the program shows the same window again. Its data goes.
      ShowWindow(hwnd(), SW_HIDE);
      // shrink_to_fit asks to release the samples' memory as well as empty the vector. show()
      // loads them again next time.
      samples_.clear();
      samples_.shrink_to_fit();
      model_ = {};
      hovered_.reset();
      hoverText_.clear();
      return 0;
    default:
      break;
  }
  return WindowBase::handleMessage(message, wParam, lParam);
}

}  // namespace tikla::ui::win32
