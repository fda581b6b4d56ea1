#pragma once

#include <functional>
#include <string>

#include "app/controls.h"
#include "app/sync_notices.h"
#include "app/sync_status.h"
#include "platform/shell.h"

namespace tikla {

// The main window's controls beyond those its logic (TfoMain) works with: the notification-area
// icon with its menu, and the two links.
struct WindowFrameControls {
  ui::Window& foMain;
  ui::TrayIcon& tbTask;
  // "History..." in the log pane's menu and in the icon's.
  ui::MenuItem& muHistory;
  ui::MenuItem& TimeRequest1;
  ui::MenuItem& History1;
  ui::MenuItem& Restore1;
  ui::MenuItem& Exit1;
  ui::LinkLabel& laBrhm;
  ui::Button& buManual;
  // The window's "Time Request" button, which the icon's menu item presses.
  ui::Button& buSend;
};

// The frame's view of a front-end's window, bound by name as BindMainWindowControls does: `w`
// has the menu items, the link and the buttons; `foMain` is the window and `tbTask` its icon.
template <typename Window>
WindowFrameControls BindWindowFrameControls(Window& w, ui::Window& foMain, ui::TrayIcon& tbTask) {
  return {.foMain = foMain,
          .tbTask = tbTask,
          .muHistory = w.muHistory,
          .TimeRequest1 = w.TimeRequest1,
          .History1 = w.History1,
          .Restore1 = w.Restore1,
          .Exit1 = w.Exit1,
          .laBrhm = w.laBrhm,
          .buManual = w.buManual,
          .buSend = w.buSend};
}

// What the window does around TfoMain: it lives in the notification area while minimised, comes
// back from there, and opens the maker's web site and the user manual.
class TfoMainFrame {
 public:
  TfoMainFrame(WindowFrameControls controls, Shell& shell);
  ~TfoMainFrame();
  TfoMainFrame(const TfoMainFrame&) = delete;
  TfoMainFrame& operator=(const TfoMainFrame&) = delete;

  // Its share of the window's creation: the icon's tooltip is the window's caption, and the
  // manual's button shows the manual's full path.
  void FormCreate(const std::string& programFolder);

  // The icon's tooltip and mark follow the clock's state.
  void ShowStatus(const SyncStatus& status);
  // A notification beside the icon.
  void ShowNotice(const Notice& notice);

  void AppOnMinimize();
  void TimeRequest1Click();
  void HistoryClick();

  // Opens the history window, or brings it forward (a front-end that has one sets it).
  std::function<void()> onShowHistory;
  void Restore1Click();
  void Exit1Click();
  void laBrhmClick();
  void buManualClick();

 private:
  WindowFrameControls c_;
  Shell& shell_;
};

}  // namespace tikla
