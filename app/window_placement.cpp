/*
 * Works out the main window's outer rectangle as pure arithmetic. FittedMainWindow scales the
 * design's client size to the DPI, adds the frame and centres the result on the first monitor's
 * work area. PlaceMainWindow starts from that rectangle, lays any stored keys over it and keeps
 * the result wherever it overlaps a monitor; only when it overlaps none is it moved into the
 * nearest monitor's work area.
 */
#include "app/window_placement.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tikla {

namespace {

int Scale(int designPixels, int dpi) {
  // Rounds to the nearest pixel, with int64 so large sizes do not overflow: 67 at 120 DPI gives
  // (8040 + 48) / 96 = 84.
  return static_cast<int>((static_cast<int64_t>(designPixels) * dpi + 48) / 96);
}

bool Overlap(const ScreenRect& a, const ScreenRect& b) {
  // Edges are half-open, so rectangles that only touch do not overlap.
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// How far apart two rectangles lie (squared, 0 when they touch or overlap).
int64_t Distance(const ScreenRect& a, const ScreenRect& b) {
  // A gap of 30 across and none down gives 900.
  const int64_t dx = std::max<int64_t>({0, int64_t{b.left} - a.right, int64_t{a.left} - b.right});
  const int64_t dy = std::max<int64_t>({0, int64_t{b.top} - a.bottom, int64_t{a.top} - b.bottom});
  return dx * dx + dy * dy;
}

// `size` at `at`, moved and shrunk as little as needed to lie inside `area`.
ScreenRect Inside(int left, int top, int width, int height, const ScreenRect& area) {
  width = std::min(width, area.width());
  height = std::min(height, area.height());
  // The clamp's bounds stay ordered because the size was first cut to the area's size.
  left = std::clamp(left, area.left, area.right - width);
  top = std::clamp(top, area.top, area.bottom - height);
  return {left, top, left + width, top + height};
}

}  // namespace

ScreenRect FittedMainWindow(const WindowDesign& design, const WindowScreen& screen) {
  const int width = Scale(design.clientWidth, screen.dpi) + screen.frameWidth;
  const int height = Scale(design.clientHeight, screen.dpi) + screen.frameHeight;
  // With no monitors the window sits at the origin at full size.
  if (screen.monitors.empty()) return {0, 0, width, height};
  const ScreenRect& area = screen.monitors.front().workArea;
  const int w = std::min(width, area.width());
  const int h = std::min(height, area.height());
  // An odd leftover pixel goes to the right and bottom.
  const int left = area.left + (area.width() - w) / 2;
  const int top = area.top + (area.height() - h) / 2;
  return {left, top, left + w, top + h};
}

ScreenRect PlaceMainWindow(const WindowDesign& design, const WindowScreen& screen,
                           const StoredPlacement& stored) {
  const ScreenRect fitted = FittedMainWindow(design, screen);
  // With no key stored the minimum size is not applied.
  if (!stored.any()) return fitted;
  const int minimum = Scale(design.minimumSize, screen.dpi);
  const int left = stored.left.value_or(fitted.left);
  const int top = stored.top.value_or(fitted.top);
  const int width = std::max(stored.width.value_or(fitted.width()), minimum);
  const int height = std::max(stored.height.value_or(fitted.height()), minimum);
  // Far-off coordinates must not overflow the sums below.
  const auto clampEdge = [](int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int>::min() / 2,
                                                std::numeric_limits<int>::max() / 2));
  };
  // Edges are held to half the int range, so the later differences and sums stay in range.
  const ScreenRect placed{clampEdge(left), clampEdge(top), clampEdge(int64_t{left} + width),
                          clampEdge(int64_t{top} + height)};
  if (screen.monitors.empty()) return placed;
  const Monitor* nearest = nullptr;
  int64_t best = std::numeric_limits<int64_t>::max();
  for (const Monitor& m : screen.monitors) {
    // Overlapping a monitor's bounds is enough, even when the window lies mostly off that monitor
    // or under its taskbar.
    if (Overlap(placed, m.bounds)) return placed;
    const int64_t d = Distance(placed, m.bounds);
    // On equal distances the earlier monitor in the list is kept.
    if (d < best) {
      best = d;
      nearest = &m;
    }
  }
  return Inside(placed.left, placed.top, width, height, nearest->workArea);
}

}  // namespace tikla
