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

// The logic's view of a front-end's window, bound by name: `w` has a control member (of the
// front-end's own kind) for each reference, and `foMain` is the window itself.
template <typename Window>
MainWindowControls BindMainWindowControls(Window& w, ui::Window& foMain) {
  return {.foMain = foMain,
          .clbLocation = w.clbLocation,
          .lbServer = w.lbServer,
          .edLocation = w.edLocation,
          .edServer = w.edServer,
          .buEdit = w.buEdit,
          .buClear = w.buClear,
          .buDelete = w.buDelete,
          .buInsert = w.buInsert,
          .buAdd = w.buAdd,
          .buReplace = w.buReplace,
          .buSend = w.buSend,
          .seInterval = w.seInterval,
          .leCorrection = w.leCorrection,
          .seChange = w.seChange,
          .seStratum = w.seStratum,
          .cbMinimized = w.cbMinimized,
          .cbBrhm = w.cbBrhm,
          .cbMD5 = w.cbMD5,
          .cbDST = w.cbDST,
          .cbEventLog = w.cbEventLog,
          .buOpen = w.buOpen,
          .buClose = w.buClose,
          .Memo1 = w.Memo1,
          .sbStatus = w.sbStatus,
          .Clear1 = w.Clear1,
          .muSave = w.muSave,
          .muShow = w.muShow,
          .muHuge = w.muHuge,
          .poNext = w.poNext,
          .Help1 = w.Help1,
          .SaveDialog1 = w.SaveDialog1};
}

// The states the design table (app/form_design.h) gives the controls before the program touches
// them: the lists' first rows, the controls designed disabled or hidden, and the hints.
void SetDesignStates(const MainWindowControls& c);

}  // namespace tikla
