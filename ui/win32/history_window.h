#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/history_plot.h"
#include "ui/win32/window_base.h"

namespace tikla::ui::win32 {

// The history window: the clock's offset and the network's round trip over the last hour, day,
// week or the whole history file, one colour per server, with the marks of refusals, time-outs,
// network errors and clock sets, and a legend. The numbers come from BuildPlot; this class only
// maps them to pixels (GDI, drawn into a bitmap first so that nothing flickers). The line along
// the bottom tells what lies under the pointer. Closing it hides it: the program keeps the one
// window and shows it again.
class Win32HistoryWindow final : public WindowBase {
 public:
  struct Source {
    // The samples to show (read again for each refresh).
    std::function<std::vector<HistorySample>()> load;
    // Now, in calendar days (UTC): the spans end here.
    std::function<double()> nowUtc;
  };

  // Created hidden, at the week's span.
  Win32HistoryWindow(EventLoop& loop, Source source);
  ~Win32HistoryWindow() override;

  // Reads the history, shows the window and brings it to the front.
  void show();
  // Refreshes it as each request of `record` ends (the subscription outlives the window safely).
  void follow(SyncRecord& record);
  // Reads the history again at the loop's next turn (calls in between are one) and draws it;
  // nothing while the window is hidden.
  void refresh();
  void setSpan(PlotSpan span);
  PlotSpan span() const { return span_; }

  // What the window shows: the model it drew last, where it put the charts, the pointer's line.
  const PlotModel& model() const { return model_; }
  const PlotLayout& layout() const { return layout_; }
  const std::string& hoverText() const { return hoverText_; }
  int dpi() const { return dpi_; }
  // Pixels for `designPixels` at 96 DPI, at the window's DPI.
  int scale(int designPixels) const;

  // The span's buttons, left to right: "Hour", "Day", "Week", "All".
  static constexpr int kFirstSpanButton = 300;

 protected:
  LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  struct Gdi;
  void reload();
  void layoutChildren();
  void computeLayout(int width, int height);
  void paint(HDC dc, const RECT& client);
  void hover(int x, int y);
  void applyFont();

  Source source_;
  PlotSpan span_ = PlotSpan::kWeek;
  std::vector<HistorySample> samples_;
  PlotModel model_;
  PlotLayout layout_;
  RECT legend_{};
  RECT statusLine_{};
  std::string hoverText_;
  std::optional<PlotHit> hovered_;
  int dpi_ = 96;
  bool refreshPosted_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::unique_ptr<Gdi> gdi_;
  std::vector<HWND> spanButtons_;
};

// The program's one history window in `slot`: made (following `record`) at the first call, shown
// and brought forward at every call.
void ShowHistoryWindow(std::unique_ptr<Win32HistoryWindow>& slot, EventLoop& loop,
                       SyncRecord& record,
                       const std::function<Win32HistoryWindow::Source()>& source);

}  // namespace tikla::ui::win32
