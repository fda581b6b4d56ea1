#pragma once

#include <string>

#include "platform/event_loop.h"
#include "platform/win32/win32_support.h"
// After <windows.h>: the common controls.
#include <commctrl.h>

namespace tikla::ui::win32 {

// The screen's DPI (96 when it cannot be read).
int screenDpi();
// The window's own DPI where the system tells it (GetDpiForWindow, per monitor; looked up at run
// time, as older systems lack it), else the screen's.
int windowDpi(HWND window);
// Moves `window` to the rectangle WM_DPICHANGED suggests (its lParam), as the system asks.
void TakeSuggestedRect(HWND window, LPARAM lParam);

// A native child control's wrapper, found from the control's window handle. Notifications the
// control sends to its parent (WM_COMMAND, WM_NOTIFY, WM_DRAWITEM, WM_MEASUREITEM,
// WM_CONTEXTMENU, WM_CTLCOLOR...) reach the wrapper before the parent's own handler.
class NativeWrapper {
 public:
  virtual ~NativeWrapper() = default;
  // True when the wrapper handled the message; `result` is then the parent's answer.
  virtual bool reflect(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) = 0;

  static NativeWrapper* of(HWND control);

 protected:
  static void bind(HWND control, NativeWrapper* wrapper);
  static void unbind(HWND control);
};

// A top-level window of ours. Its class's static window procedure binds the C++ object at
// WM_NCCREATE, routes child notifications to their wrappers first, and runs every handler inside
// the loop's dispatch boundary: an exception goes to the program's top-level error handler and
// never into the system.
class WindowBase {
 public:
  explicit WindowBase(EventLoop& loop) : loop_(loop) {}
  virtual ~WindowBase();
  WindowBase(const WindowBase&) = delete;
  WindowBase& operator=(const WindowBase&) = delete;

  HWND hwnd() const { return hwnd_.get(); }
  EventLoop& loop() const { return loop_; }

 protected:
  // Registers the class once (with this class's procedure) and creates the window.
  void create(const wchar_t* className, const std::wstring& caption, DWORD style, DWORD exStyle,
              int width, int height, HICON icon);
  // This window's own messages, and child notifications no wrapper took.
  virtual LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
  LRESULT route(UINT message, WPARAM wParam, LPARAM lParam);

  EventLoop& loop_;
  tikla::win32::UniqueWindow hwnd_;
};

// Creates a native child control with the parent's identifier `id`, invisible until shown.
HWND createChild(HWND parent, const wchar_t* className, const std::wstring& text, DWORD style,
                 DWORD exStyle, int id);

// The window's text, and setting it, in the program's 8-bit text.
std::string windowText(HWND hwnd);
void setWindowText(HWND hwnd, const std::string& text);

}  // namespace tikla::ui::win32
