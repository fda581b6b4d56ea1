#pragma once

#include "app/controls.h"

namespace tikla {

// The main window's controls as its logic sees them; a front-end (the Win32 window, the headless
// one) owns them and lends them to TfoMain for its lifetime. Front-ends fill it with designated
// initialisers (.buAdd = buAdd), so that two references of one type cannot trade places.
struct MainWindowControls {
  ui::Window& foMain;

  // "NTP Servers": the list and its editing panel.
  ui::CheckListBox& clbLocation;
  ui::ListBox& lbServer;
  ui::Edit& edLocation;
  ui::Edit& edServer;
  ui::Button& buEdit;
  ui::Button& buClear;
  ui::Button& buDelete;
  ui::Button& buInsert;
  ui::Button& buAdd;
  ui::Button& buReplace;

  // Request, limits and switches.
  ui::Button& buSend;
  ui::SpinEdit& seInterval;
  ui::Edit& leCorrection;
  ui::SpinEdit& seChange;
  ui::SpinEdit& seStratum;
  ui::CheckBox& cbMinimized;
  ui::CheckBox& cbBrhm;
  ui::CheckBox& cbMD5;
  ui::CheckBox& cbDST;
  ui::CheckBox& cbEventLog;
  ui::Button& buOpen;
  ui::Button& buClose;

  // The log pane and its context menu.
  ui::Memo& Memo1;
  // The clock's state, the last sync and the next request (app/sync_status.h).
  ui::StatusBar& sbStatus;
  ui::MenuItem& Clear1;
  ui::MenuItem& muSave;
  ui::MenuItem& muShow;
  ui::MenuItem& muHuge;
  ui::MenuItem& poNext;
  ui::MenuItem& Help1;
  ui::SaveDialog& SaveDialog1;
};

// The states the design table (app/form_design.h) gives the controls before the program touches
// them: the lists' first rows, the controls designed disabled or hidden, and the hints.
void SetDesignStates(const MainWindowControls& c);

}  // namespace tikla
