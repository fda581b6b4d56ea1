// Where the main window opens, for screens of every size and DPI and for stored placements on and
// off the monitors.
#include "app/window_placement.h"

#include <gtest/gtest.h>

#include <ostream>

namespace tikla {
namespace {

// The form's client area at 96 DPI and the smallest window.
constexpr WindowDesign kDesign{748, 457, 244};

Monitor Screen(int left, int top, int width, int height, int taskbar = 40) {
  return {{left, top, left + width, top + height},
          {left, top, left + width, top + height - taskbar}};
}

struct PlacementCase {
  const char* name;
  WindowScreen screen;
  StoredPlacement stored;
  ScreenRect expected;
  friend std::ostream& operator<<(std::ostream& os, const PlacementCase& c) { return os << c.name; }
};

class PlaceMainWindowTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PlaceMainWindowTest, GivesTheWindowsRectangle) {
  const PlacementCase& c = GetParam();
  const ScreenRect r = PlaceMainWindow(kDesign, c.screen, c.stored);
  EXPECT_EQ(r.left, c.expected.left);
  EXPECT_EQ(r.top, c.expected.top);
  EXPECT_EQ(r.right, c.expected.right);
  EXPECT_EQ(r.bottom, c.expected.bottom);
}

// A frame of 16 x 39 pixels at 96 DPI, 24 x 59 at 144 DPI.
const WindowScreen k1024x768{96, 16, 39, {Screen(0, 0, 1024, 768)}};
const WindowScreen k1920x1080At144{144, 24, 59, {Screen(0, 0, 1920, 1080, 48)}};
const WindowScreen kTwoScreens{96, 16, 39, {Screen(0, 0, 1920, 1080), Screen(1920, 0, 1920, 1080)}};
const WindowScreen k1920x1080{96, 16, 39, {Screen(0, 0, 1920, 1080)}};

INSTANTIATE_TEST_SUITE_P(
    Cases, PlaceMainWindowTest,
    ::testing::Values(
        // Nothing stored: the design size for the DPI, centred on the work area.
        PlacementCase{"Design1024x768", k1024x768, {}, {130, 116, 894, 612}},
        // 748 x 457 at 144 DPI is 1122 x 686, with the frame 1146 x 745.
        PlacementCase{"Design1920x1080At144", k1920x1080At144, {}, {387, 143, 1533, 888}},
        // Never larger than the work area.
        PlacementCase{
            "Design800x600At144", {144, 24, 59, {Screen(0, 0, 800, 600)}}, {}, {0, 0, 800, 560}},
        // A taskbar on the left: the work area starts at 60.
        PlacementCase{"TaskbarOnTheLeft",
                      {96, 16, 39, {{{0, 0, 1024, 768}, {60, 0, 1024, 768}}}},
                      {},
                      {160, 136, 924, 632}},
        // The first monitor is where the window opens.
        PlacementCase{"TwoScreens", kTwoScreens, {}, {578, 272, 1342, 768}},
        // Stored: as it is.
        PlacementCase{"Stored", k1920x1080, {10, 20, 800, 600}, {10, 20, 810, 620}},
        PlacementCase{
            "StoredOnTheSecondScreen", kTwoScreens, {2000, 100, 800, 600}, {2000, 100, 2800, 700}},
        PlacementCase{
            "StoredPartlyOnTheScreen", k1920x1080, {1919, -500, 800, 600}, {1919, -500, 2719, 100}},
        // Missing keys take the design's values; never below the minimum size for the DPI.
        PlacementCase{"StoredSizeOnly", k1024x768, {{}, {}, 500, 400}, {130, 116, 630, 516}},
        PlacementCase{
            "StoredTooSmallAt144", k1920x1080At144, {10, 10, 100, 100}, {10, 10, 376, 376}},
        // On no monitor (a detached second screen): onto the nearest work area.
        PlacementCase{
            "OnADetachedScreen", k1920x1080, {2000, 100, 800, 600}, {1120, 100, 1920, 700}},
        PlacementCase{"AboveAndLeft", k1920x1080, {-3000, -2000, 800, 600}, {0, 0, 800, 600}},
        PlacementCase{
            "BelowTheTaskbarsScreen", k1024x768, {100, 900, 400, 300}, {100, 428, 500, 728}},
        PlacementCase{
            "LargerThanTheWorkArea", k1024x768, {5000, 5000, 3000, 2000}, {0, 0, 1024, 728}},
        PlacementCase{"NearestOfTwo", kTwoScreens, {5000, 100, 800, 600}, {3040, 100, 3840, 700}},
        PlacementCase{
            "FarOff", k1920x1080, {2147483000, -2147483000, 800, 600}, {1120, 0, 1920, 600}},
        // No monitor known: the stored placement, else the design size at the origin.
        PlacementCase{"NoMonitorsStored", {96, 16, 39, {}}, {10, 20, 800, 600}, {10, 20, 810, 620}},
        PlacementCase{"NoMonitors", {96, 16, 39, {}}, {}, {0, 0, 764, 496}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tikla
