/*
 * Builds the screenless main window from the main form's design table: buttons, check boxes and
 * menu items take their captions, and spin edits take their range and start value. The window is
 * then linked to its notification-area icon, and the design's initial states are applied through
 * the same binding the window's logic uses.
 */
#include "ui/headless/headless_main_window.h"

#include "app/form_design.h"

namespace tikla::ui::headless {

namespace {
constexpr const form::MainFormDesign& d = form::kMainForm;
}  // namespace

HeadlessMainWindow::HeadlessMainWindow()
    : buEdit(d.buEdit.caption),
      buClear(d.buClear.caption),
      buDelete(d.buDelete.caption),
      buInsert(d.buInsert.caption),
      buAdd(d.buAdd.caption),
      buReplace(d.buReplace.caption),
      buSend(d.buSend.caption),
      seInterval(d.seInterval.minValue, d.seInterval.maxValue, d.seInterval.value),
      seChange(d.seChange.minValue, d.seChange.maxValue, d.seChange.value),
      seStratum(d.seStratum.minValue, d.seStratum.maxValue, d.seStratum.value),
      cbMinimized(d.cbMinimized.caption),
      cbBrhm(d.cbBrhm.caption),
      cbMD5(d.cbMD5.caption),
      cbDST(d.cbDST.caption),
      cbEventLog(d.cbEventLog.caption),
      buOpen(d.buOpen.caption),
      buClose(d.buClose.caption),
      Clear1(d.Clear1.caption),
      muSave(d.muSave.caption),
      muShow(d.muShow.caption),
      muHuge(d.muHuge.caption),
      muHistory(d.muHistory.caption),
      poNext(d.poNext.caption),
      Help1(d.Help1.caption),
      laBrhm(d.laBrhm.caption),
      buManual(d.buManual.caption),
      TimeRequest1(d.TimeRequest1.caption),
      History1(d.History1.caption),
      Restore1(d.Restore1.caption),
      Exit1(d.Exit1.caption) {
  // The window reaches its notification-area icon through this pointer, and it is set before any
  // binding is made.
  foMain.tray = &tbTask;
  SetDesignStates(controls());
}

// Each call makes a fresh binding over the same members.
MainWindowControls HeadlessMainWindow::controls() {
  return BindMainWindowControls(*this, foMain);
}

WindowFrameControls HeadlessMainWindow::frameControls() {
  return BindWindowFrameControls(*this, foMain, tbTask);
}

}  // namespace tikla::ui::headless
