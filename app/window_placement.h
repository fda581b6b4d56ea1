#pragma once

#include <optional>
#include <vector>

// Where the main window opens: a pure function of the design size, the window's DPI, the
// monitors and what the settings file stores, so that every case can be tested without a screen.
namespace tikla {

// A rectangle of the virtual screen in pixels; right and bottom lie just outside it.
struct ScreenRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool operator==(const ScreenRect&) const = default;
};

struct Monitor {
  ScreenRect bounds;
  // The monitor without the taskbar and other docked bars.
  ScreenRect workArea;
};

// The screen as the window sees it.
struct WindowScreen {
  // The window's dots per inch (96 is the design's).
  int dpi = 96;
  // What the window's frame and caption add to the client area, in pixels at that DPI.
  int frameWidth = 0;
  int frameHeight = 0;
  // Every monitor; the first is where a window without a stored placement opens.
  std::vector<Monitor> monitors;
};

// The placement keys of the settings file, each as far as it is stored.
struct StoredPlacement {
  std::optional<int> left;
  std::optional<int> top;
  std::optional<int> width;
  std::optional<int> height;
  bool any() const { return left || top || width || height; }
};

struct WindowDesign {
  // The client area at 96 DPI.
  int clientWidth = 0;
  int clientHeight = 0;
  // The smallest outer width and height at 96 DPI.
  int minimumSize = 0;
};

// The window's outer rectangle.
// - Nothing stored: the design size scaled to the DPI, centred on the first monitor's work area
//   and never larger than it.
// - A stored placement is used as it is (a key that is missing takes the value above), never
//   smaller than the minimum size; only when it lies on no monitor at all (a detached second
//   screen) is it moved onto the nearest monitor's work area, and made smaller where it is larger
//   than that.
ScreenRect PlaceMainWindow(const WindowDesign& design, const WindowScreen& screen,
                           const StoredPlacement& stored);

// The rectangle without a stored placement (what a missing key defaults to).
ScreenRect FittedMainWindow(const WindowDesign& design, const WindowScreen& screen);

}  // namespace tikla
