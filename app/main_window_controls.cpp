/*
 * Gives the main window's controls the starting state from the design table in form_design.h. Each
 * list box gets its first row, then a shared helper applies each control's entry:
 * designed-disabled and hidden flags where the entry has them, and any non-empty hint.
 */
#include "app/main_window_controls.h"

#include "app/form_design.h"

namespace tikla {

namespace {

// What the table gives a control beyond its caption and place: its first state and its hint.
template <typename Design>
void applyDesign(ui::Control& control, const Design& design) {
  // Decided at compile time: only design entries with an `enabled` member carry state flags (and
  // then `visible` too); other entries get just their hint.
  if constexpr (requires { design.enabled; }) {
    if (!design.enabled) control.setEnabled(false);
    if (!design.visible) control.setVisible(false);
  }
  // `hint` must not be null; an empty hint leaves the control's hint untouched.
  if (*design.hint != '\0') control.setHint(design.hint);
}

}  // namespace

void SetDesignStates(const MainWindowControls& c) {
  const form::MainFormDesign& d = form::kMainForm;
  // This row is the design-time entry that TakeListedRows reads back until a server list is
  // loaded.
  c.clbLocation.add(d.clbLocation.firstRow);
  c.lbServer.add(d.lbServer.firstRow);
  applyDesign(c.clbLocation, d.clbLocation);
  applyDesign(c.lbServer, d.lbServer);
  applyDesign(c.edLocation, d.edLocation);
  applyDesign(c.edServer, d.edServer);
  applyDesign(c.buEdit, d.buEdit);
  applyDesign(c.buClear, d.buClear);
  applyDesign(c.buDelete, d.buDelete);
  applyDesign(c.buInsert, d.buInsert);
  applyDesign(c.buAdd, d.buAdd);
  applyDesign(c.buReplace, d.buReplace);
  applyDesign(c.buSend, d.buSend);
  applyDesign(c.seInterval, d.seInterval);
  applyDesign(c.leCorrection, d.leCorrection);
  applyDesign(c.seChange, d.seChange);
  applyDesign(c.seStratum, d.seStratum);
  applyDesign(c.cbMinimized, d.cbMinimized);
  applyDesign(c.cbBrhm, d.cbBrhm);
  applyDesign(c.cbMD5, d.cbMD5);
  applyDesign(c.cbDST, d.cbDST);
  applyDesign(c.cbEventLog, d.cbEventLog);
  applyDesign(c.buOpen, d.buOpen);
  applyDesign(c.buClose, d.buClose);
  applyDesign(c.Memo1, d.Memo1);
}

}  // namespace tikla
