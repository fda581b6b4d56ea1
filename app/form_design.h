#pragma once

#include "app/form_texts.h"

// The main window as designed, in one table both front-ends build from (the Win32 window and the
// headless one): every control's caption, place, hint, bounds and first state. Places are the
// client area's pixels at 96 DPI; the Win32 window scales them to the screen's DPI, the headless
// window has no use for them. The states and hints reach the controls through SetDesignStates
// (app/main_window_controls.h), the captions, places and bounds through each front-end's
// constructor.
namespace tikla::form {

// Left, top, width and height in the client area at 96 DPI. A width of 0 sizes a label to its
// text. A spin edit's place holds its edit and its up-down buttons together.
struct Place {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// How a control follows the window's size.
enum class Stretch {
  None,            // its design place
  Width,           // as wide as the client area
  WidthAndHeight,  // as wide as the client area, and down to its bottom
};

// A control the program never changes: a label, a frame, the logo, a link.
struct FixedDesign {
  const char* caption = "";
  Place place;
  Stretch stretch = Stretch::None;
};

// A control of the logic's with a caption (a button, a check box), or without (an edit, the pane).
struct ControlDesign {
  const char* caption = "";
  Place place;
  const char* hint = "";
  bool enabled = true;
  bool visible = true;
  Stretch stretch = Stretch::None;
};

// A list, and the row it shows until the settings' list replaces it.
struct ListDesign {
  Place place;
  const char* hint = "";
  const char* firstRow = "";
};

// A whole number with bounds, and the value it shows before the settings are read.
struct SpinEditDesign {
  Place place;
  const char* hint = "";
  int minValue = 0;
  int maxValue = 0;
  int value = 0;
};

// An item of a context menu; a separator line above it when `separated`.
struct MenuItemDesign {
  const char* caption = "";
  bool separated = false;
};

// The status bar along the bottom edge: the widths of its first two parts at 96 DPI (the last
// takes the rest). The log pane ends above it.
struct StatusBarDesign {
  int stateWidth = 0;
  int lastSyncWidth = 0;
};

struct WindowDesign {
  const char* caption = "";
  int clientWidth = 0;
  int clientHeight = 0;
};

// The form's controls by their names, in the order they are made (a frame after the controls
// inside it, so that it lies below them).
struct MainFormDesign {
  WindowDesign foMain;

  // "NTP Servers": the logo and the link, the list, its editing panel.
  FixedDesign Label1;
  FixedDesign Label2;
  FixedDesign imLogo;
  FixedDesign laBrhm;
  FixedDesign buManual;
  ListDesign clbLocation;
  ListDesign lbServer;
  ControlDesign buEdit;
  ControlDesign buClear;
  ControlDesign edLocation;
  ControlDesign edServer;
  ControlDesign buDelete;
  ControlDesign buInsert;
  ControlDesign buAdd;
  ControlDesign buReplace;

  // Request, limits and switches.
  ControlDesign buSend;
  FixedDesign laInterval;
  SpinEditDesign seInterval;
  FixedDesign laCorrection;
  ControlDesign leCorrection;
  FixedDesign laMax;
  SpinEditDesign seChange;
  FixedDesign Label3;
  SpinEditDesign seStratum;
  ControlDesign cbMinimized;
  ControlDesign cbBrhm;
  ControlDesign cbMD5;
  ControlDesign cbDST;
  ControlDesign cbEventLog;
  ControlDesign buOpen;
  ControlDesign buClose;

  // The log pane, and the frames.
  ControlDesign Memo1;
  StatusBarDesign sbStatus;
  FixedDesign gbEdit;
  FixedDesign GroupBox1;
  FixedDesign GroupBox2;

  // The log pane's context menu.
  MenuItemDesign Clear1;
  MenuItemDesign muSave;
  MenuItemDesign muShow;
  MenuItemDesign muHuge;
  MenuItemDesign muHistory;
  MenuItemDesign poNext;
  MenuItemDesign Help1;

  // The notification-area icon's menu.
  MenuItemDesign TimeRequest1;
  MenuItemDesign History1;
  MenuItemDesign Restore1;
  MenuItemDesign Exit1;
};

namespace design {
// The two panels one above the other, the log pane below them; the editing panel inside the
// first. Places inside a panel are the panel's top (or left) plus the offset.
inline constexpr int kServersTop = 0;
inline constexpr int kServersHeight = 233;
inline constexpr int kSettingsTop = kServersTop + kServersHeight;
inline constexpr int kSettingsHeight = 80;
inline constexpr int kPaneTop = kSettingsTop + kSettingsHeight;
inline constexpr int kEditLeft = 16;
inline constexpr int kEditTop = kServersTop + 136;
inline constexpr int kClientWidth = 748;
inline constexpr int kClientHeight = 457;
}  // namespace design

inline constexpr MainFormDesign kMainForm = [] {
  using namespace design;
  return MainFormDesign{
      .foMain = {.caption = texts::kWindowCaption,
                 .clientWidth = kClientWidth,
                 .clientHeight = kClientHeight},

      .Label1 = {.caption = "Location", .place = {152, kServersTop + 8}},
      .Label2 = {.caption = "Server", .place = {344, kServersTop + 8}},
      .imLogo = {.place = {48, kServersTop + 27, 49, 41}},
      .laBrhm = {.caption = texts::kMakerWebAddress, .place = {8, kServersTop + 83}},
      .buManual = {.caption = "Manual", .place = {44, kServersTop + 101, 61, 20}},
      .clbLocation = {.place = {152, kServersTop + 24, 169, 113},
                      .hint = "Symbolic name. Tikla will scan checked locations.",
                      .firstRow = texts::kDefaultLocation},
      .lbServer = {.place = {344, kServersTop + 24, 169, 113},
                   .hint = "IP or URL",
                   .firstRow = texts::kDefaultServer},
      .buEdit = {.caption = "Edit",
                 .place = {kEditLeft + 16, kEditTop + 16, 81, 25},
                 .hint = "Edit selected Server"},
      .buClear = {.caption = "Clear", .place = {kEditLeft + 16, kEditTop + 48, 81, 25}},
      .edLocation = {.place = {kEditLeft + 136, kEditTop + 20, 169, 21}},
      .edServer = {.place = {kEditLeft + 328, kEditTop + 20, 169, 21}},
      .buDelete = {.caption = "Delete",
                   .place = {kEditLeft + 136, kEditTop + 48, 75, 25},
                   .enabled = false},
      .buInsert = {.caption = "Insert",
                   .place = {kEditLeft + 230, kEditTop + 48, 75, 25},
                   .enabled = false},
      .buAdd = {.caption = "Add",
                .place = {kEditLeft + 328, kEditTop + 48, 75, 25},
                .enabled = false},
      .buReplace = {.caption = "Replace",
                    .place = {kEditLeft + 424, kEditTop + 48, 75, 25},
                    .enabled = false},

      .buSend = {.caption = "Time Request", .place = {22, kSettingsTop + 16, 83, 25}},
      .laInterval = {.caption = texts::kIntervalLabel, .place = {144, kSettingsTop + 8}},
      .seInterval = {.place = {144, kSettingsTop + 24, 65, 22},
                     .hint = "Interval in seconds between time requests",
                     .minValue = 1,
                     .maxValue = 999999,
                     .value = 60},
      .laCorrection = {.caption = texts::kCorrectionLabel, .place = {248, kSettingsTop + 8}},
      .leCorrection = {.place = {248, kSettingsTop + 24, 73, 21},
                       .hint = "Min. correction in seconds. 0 = never set time. "},
      .laMax = {.caption = texts::kMaxCorrectionLabel, .place = {345, kSettingsTop + 8}},
      .seChange = {.place = {344, kSettingsTop + 24, 81, 22},
                   .hint = "Max. correction in seconds. 0 - accept all",
                   .minValue = 0,
                   .maxValue = 9999999,
                   .value = 60},
      .Label3 = {.caption = "Max. stratum", .place = {440, kSettingsTop + 8}},
      .seStratum = {.place = {440, kSettingsTop + 24, 82, 22},
                    .hint = "Max. stratum: 16 - accept all",
                    .minValue = 1,
                    .maxValue = 16,
                    .value = 16},
      .cbMinimized = {.caption = "Minimized at start", .place = {24, kSettingsTop + 58, 105, 17}},
      .cbBrhm = {.caption = "Only accept  Server=BRH*", .place = {144, kSettingsTop + 58, 161, 17}},
      .cbMD5 = {.caption = "Authentication", .place = {327, kSettingsTop + 58, 98, 17}},
      .cbDST = {.caption = "DST",
                .place = {446, kSettingsTop + 58, 72, 17},
                .hint = "Use DLS infomation in the message"},
      .cbEventLog = {.caption = "Event Log",
                     .place = {525, kSettingsTop + 58, 80, 17},
                     .hint = "Write to Event Log"},
      // Start and Stop are there for the program's own use, never shown.
      .buOpen = {.caption = "Start", .place = {600, kSettingsTop + 5, 44, 25}, .visible = false},
      .buClose = {.caption = "Stop",
                  .place = {561, kSettingsTop + 5, 44, 25},
                  .enabled = false,
                  .visible = false},

      .Memo1 = {.place = {0, kPaneTop, kClientWidth, kClientHeight - kPaneTop},
                .hint = texts::kMemoHint,
                .stretch = Stretch::WidthAndHeight},
      .sbStatus = {.stateWidth = 300, .lastSyncWidth = 220},
      .gbEdit = {.caption = " Edit ", .place = {kEditLeft, kEditTop, 505, 81}},
      .GroupBox1 = {.caption = "NTP Servers",
                    .place = {0, kServersTop, kClientWidth, kServersHeight},
                    .stretch = Stretch::Width},
      .GroupBox2 = {.place = {0, kSettingsTop, kClientWidth, kSettingsHeight},
                    .stretch = Stretch::Width},

      .Clear1 = {.caption = "Clear"},
      .muSave = {.caption = "Save to file"},
      .muShow = {.caption = "Show All data"},
      .muHuge = {.caption = "Huge buffer"},
      .muHistory = {.caption = "History..."},
      .poNext = {.caption = "xx", .separated = true},
      .Help1 = {.caption = "Help", .separated = true},

      .TimeRequest1 = {.caption = "Time Request"},
      .History1 = {.caption = "History..."},
      .Restore1 = {.caption = "Restore"},
      .Exit1 = {.caption = "Exit", .separated = true},
  };
}();

}  // namespace tikla::form
