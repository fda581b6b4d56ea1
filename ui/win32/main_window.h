#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/form_design.h"
#include "app/main_window_controls.h"
#include "app/window_frame.h"
#include "ui/win32/menus.h"
#include "ui/win32/native_controls.h"
#include "ui/win32/tray_icon.h"
#include "ui/win32/window_base.h"

namespace tikla::ui::win32 {

// tikla's main window: two panels of controls above the log pane, the pane's context menu, the
// notification-area icon with its menu. It lays its controls out at their design positions for
// the screen's DPI, keeps the log pane filling the rest when resized, and lives in the
// notification area while minimised. Created hidden: showNormal() or showInTray() shows it.
class Win32MainWindow final : public WindowBase, public Window {
 public:
  // The client area at 96 DPI.
  static constexpr int kClientWidth = form::kMainForm.foMain.clientWidth;
  static constexpr int kClientHeight = form::kMainForm.foMain.clientHeight;

  explicit Win32MainWindow(EventLoop& loop);
  ~Win32MainWindow() override;

  MainWindowControls controls();
  WindowFrameControls frameControls();
  // Replaces the notification-area icon the window uses (a test watches it through this).
  void useTray(TrayIcon& tray) { tray_ = &tray; }
  Win32TrayIcon& nativeTray() { return tbTask; }

  // The operator closed the window (its close button, Alt+F4, "Exit").
  std::function<void()> onClose;
  // Shows an error of the program's top-level handler in a message box owned by the window.
  void showError(const std::string& message);

  // Another start of the program asked this instance to come forward. Unset: the request is not
  // answered (a second instance's window ignores it).
  std::function<void()> onShowRequest;
  // A second instance's part: asks the main window of the instance that runs to come forward,
  // restored from the notification area when it lives there, and lets it take the foreground.
  // False when no window answered.
  bool showRunningInstance() const;
  // The message a second start sends to the running instance's window.
  static UINT showRequestMessage();

  // ui::Window: the placement is the window's normal (not minimised) rectangle.
  int left() const override;
  int top() const override;
  int width() const override;
  int height() const override;
  void setLeft(int left) override;
  void setTop(int top) override;
  void setWidth(int width) override;
  void setHeight(int height) override;
  WindowScreen screen() const override;
  void showNormal() override;
  void showInTray() override;
  void close() override;

  // Pixels of the screen for `designPixels` at 96 DPI.
  int scale(int designPixels) const;

 protected:
  LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  struct Fonts {
    tikla::win32::UniqueFont main;
    tikla::win32::UniqueFont memo;
    tikla::win32::UniqueFont link;
  };
  struct Icon {
    tikla::win32::UniqueIcon owned;
    HICON handle = nullptr;
  };
  // A control at its design place in the client area, and the native windows it is made of (the
  // control's own first).
  struct Placement {
    std::function<void(int, int, int, int)> place;
    std::vector<HWND> windows;
    form::Place at;
    form::Stretch stretch;
  };

  static Icon loadIcon(int size);
  Fonts createFonts() const;
  bool createWindow();
  ControlSite site();
  void applyFonts();
  void layout();
  void pressFocusedButton();
  // Enter in a number field: what was typed there is complete. False when no field has the focus.
  bool finishTyping();
  template <typename C, typename Design>
  void at(C& control, const Design& design);
  RECT normalRect() const;
  void setNormalRect(const RECT& rect);

  // Messages that arrive while the controls are being made find the window not ready.
  bool ready_ = false;
  int dpi_ = screenDpi();
  Icon bigIcon_ = loadIcon(48);
  Icon smallIcon_ = loadIcon(GetSystemMetrics(SM_CXSMICON));
  Fonts fonts_ = createFonts();
  UINT taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
  std::vector<Placement> placements_;
  bool created_ = createWindow();

 public:
  // The controls, named as the form names them. Declared after the window's own state: they are
  // created on the window and destroyed before it.
  std::unique_ptr<Tooltips> tooltips;
  Win32Label Label1;
  Win32Label Label2;
  Win32Image imLogo;
  Win32LinkLabel laBrhm;
  Win32Button buManual;
  Win32CheckListBox clbLocation;
  Win32ListBox lbServer;
  Win32Button buEdit;
  Win32Button buClear;
  Win32Edit edLocation;
  Win32Edit edServer;
  Win32Button buDelete;
  Win32Button buInsert;
  Win32Button buAdd;
  Win32Button buReplace;

  Win32Button buSend;
  Win32Label laInterval;
  Win32SpinEdit seInterval;
  Win32Label laCorrection;
  Win32Edit leCorrection;
  Win32Label laMax;
  Win32SpinEdit seChange;
  Win32Label Label3;
  Win32SpinEdit seStratum;
  Win32CheckBox cbMinimized;
  Win32CheckBox cbBrhm;
  Win32CheckBox cbMD5;
  Win32CheckBox cbDST;
  Win32CheckBox cbEventLog;
  Win32Button buOpen;
  Win32Button buClose;

  Win32Memo Memo1;
  Win32StatusBar sbStatus;
  Win32GroupBox gbEdit;
  Win32GroupBox GroupBox1;
  Win32GroupBox GroupBox2;

  Win32PopupMenu poMenu;
  Win32MenuItem& Clear1;
  Win32MenuItem& muSave;
  Win32MenuItem& muShow;
  Win32MenuItem& muHuge;
  Win32MenuItem& muHistory;
  Win32MenuItem& poNext;
  Win32MenuItem& Help1;
  Win32SaveDialog SaveDialog1;

  Win32PopupMenu poTask;
  Win32MenuItem& TimeRequest1;
  Win32MenuItem& History1;
  Win32MenuItem& Restore1;
  Win32MenuItem& Exit1;
  Win32TrayIcon tbTask;

 private:
  TrayIcon* tray_ = &tbTask;
};

}  // namespace tikla::ui::win32
