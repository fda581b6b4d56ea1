/*
 * Wires the tray icon, its menu items and the two links to the window: the constructor binds each
 * control's event to a handler on this frame, and the destructor clears those same nine events so
 * that no control calls into a destroyed frame. FormCreate fills the icon's and the manual
 * button's hints, and ShowStatus and ShowNotice pass the clock's state and notices on to the icon.
 */
#include "app/window_frame.h"

#include "app/form_texts.h"

namespace tikla {

TfoMainFrame::TfoMainFrame(WindowFrameControls controls, Shell& shell)
    : c_(controls), shell_(shell) {
  c_.foMain.onMinimize = [this] { AppOnMinimize(); };
  // Clicking the icon itself does the same as the menu's "Restore" item.
  c_.tbTask.onClick = [this] { Restore1Click(); };
  c_.TimeRequest1.onClick = [this] { TimeRequest1Click(); };
  c_.muHistory.onClick = [this] { HistoryClick(); };
  c_.History1.onClick = [this] { HistoryClick(); };
  c_.Restore1.onClick = [this] { Restore1Click(); };
  c_.Exit1.onClick = [this] { Exit1Click(); };
  c_.laBrhm.onClick = [this] { laBrhmClick(); };
  c_.buManual.onClick = [this] { buManualClick(); };
}

TfoMainFrame::~TfoMainFrame() {
  for (ui::Event* event : {&c_.foMain.onMinimize, &c_.tbTask.onClick, &c_.TimeRequest1.onClick,
                           &c_.muHistory.onClick, &c_.History1.onClick, &c_.Restore1.onClick,
                           &c_.Exit1.onClick, &c_.laBrhm.onClick, &c_.buManual.onClick}) {
    *event = nullptr;
  }
}

void TfoMainFrame::FormCreate(const std::string& programFolder) {
  c_.tbTask.setHint(texts::kWindowCaption);
  c_.buManual.setHint(programFolder + texts::kManualFile);
}

void TfoMainFrame::AppOnMinimize() {
  c_.foMain.showInTray();
}

void TfoMainFrame::ShowStatus(const SyncStatus& status) {
  c_.tbTask.setHint(status.tooltip);
  c_.tbTask.setMark(status.icon);
}

void TfoMainFrame::ShowNotice(const Notice& notice) {
  c_.tbTask.notify(notice.title, notice.text, notice.warning);
}

// The command is reached only through the button's own handler, so the button's state decides it.
void TfoMainFrame::TimeRequest1Click() {
  // What the window's button does, and only when the button could be pressed.
  if (c_.buSend.enabled() && c_.buSend.onClick) c_.buSend.onClick();
}

void TfoMainFrame::HistoryClick() {
  if (onShowHistory) onShowHistory();
}

void TfoMainFrame::Restore1Click() {
  c_.foMain.showNormal();
}

void TfoMainFrame::Exit1Click() {
  c_.foMain.close();
}

void TfoMainFrame::laBrhmClick() {
  // The link's visible caption is what the shell is asked to open.
  shell_.open(c_.laBrhm.caption());
}

void TfoMainFrame::buManualClick() {
  // The manual's path is read back from the button's hint, so this opens what FormCreate last put
  // there.
  shell_.open(c_.buManual.hint());
}

}  // namespace tikla
