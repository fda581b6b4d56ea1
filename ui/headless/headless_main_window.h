#pragma once

#include "app/main_window_controls.h"
#include "app/window_frame.h"
#include "ui/headless/headless_controls.h"

namespace tikla::ui::headless {

// The main window's controls as the design table (app/form_design.h) makes them, without a
// screen: the console front-end and the simulations drive the window's logic through it.
struct HeadlessMainWindow {
  // About as many characters as the log pane shows in a row at the window's design size.
  static constexpr int kPaneWidthChars = 100;

  HeadlessMainWindow();
  MainWindowControls controls();
  WindowFrameControls frameControls();

  // A screen of 1920 x 1080 pixels.
  HeadlessWindow foMain{1920, 1080};
  HeadlessCheckListBox clbLocation;
  HeadlessListBox lbServer;
  HeadlessEdit edLocation;
  HeadlessEdit edServer;
  HeadlessButton buEdit;
  HeadlessButton buClear;
  HeadlessButton buDelete;
  HeadlessButton buInsert;
  HeadlessButton buAdd;
  HeadlessButton buReplace;

  HeadlessButton buSend;
  HeadlessSpinEdit seInterval;
  HeadlessEdit leCorrection;
  HeadlessSpinEdit seChange;
  HeadlessSpinEdit seStratum;
  HeadlessCheckBox cbMinimized;
  HeadlessCheckBox cbBrhm;
  HeadlessCheckBox cbMD5;
  HeadlessCheckBox cbDST;
  HeadlessCheckBox cbEventLog;
  HeadlessButton buOpen;
  HeadlessButton buClose;

  HeadlessMemo Memo1{kPaneWidthChars};
  HeadlessStatusBar sbStatus;
  HeadlessMenuItem Clear1;
  HeadlessMenuItem muSave;
  HeadlessMenuItem muShow;
  HeadlessMenuItem muHuge;
  HeadlessMenuItem muHistory;
  HeadlessMenuItem poNext;
  HeadlessMenuItem Help1;
  HeadlessSaveDialog SaveDialog1;

  // Around the logic: the links, the notification-area icon and its menu.
  HeadlessLinkLabel laBrhm;
  HeadlessButton buManual;
  HeadlessTrayIcon tbTask;
  HeadlessPopupMenu poTask;
  HeadlessMenuItem TimeRequest1;
  HeadlessMenuItem History1;
  HeadlessMenuItem Restore1;
  HeadlessMenuItem Exit1;
};

}  // namespace tikla::ui::headless
