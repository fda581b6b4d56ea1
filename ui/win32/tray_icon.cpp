#include "ui/win32/tray_icon.h"

#include <shellapi.h>

#include <algorithm>

namespace tikla::ui::win32 {

namespace {
constexpr UINT kIconId = 1;
}

Win32TrayIcon::Win32TrayIcon(HWND owner, HICON icon) : owner_(owner), icon_(icon) {}

Win32TrayIcon::~Win32TrayIcon() {
  setVisible(false);
}

NOTIFYICONDATAW Win32TrayIcon::data(UINT flags) const {
  NOTIFYICONDATAW d{};
  d.cbSize = sizeof d;
  d.hWnd = owner_;
  d.uID = kIconId;
  d.uFlags = flags;
  d.uCallbackMessage = kCallbackMessage;
  d.hIcon = icon_;
  const std::wstring tip = tikla::win32::widenAnsi(hint_);
  const std::size_t n = std::min(tip.size(), std::size(d.szTip) - 1);
  std::copy_n(tip.begin(), n, d.szTip);
  d.szTip[n] = L'\0';
  return d;
}

void Win32TrayIcon::setHint(const std::string& hint) {
  hint_ = hint.substr(0, kMaxHintLength);
  if (!visible_) return;
  NOTIFYICONDATAW d = data(NIF_TIP);
  Shell_NotifyIconW(NIM_MODIFY, &d);
}

void Win32TrayIcon::setVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  NOTIFYICONDATAW d = data(NIF_MESSAGE | NIF_ICON | NIF_TIP);
  Shell_NotifyIconW(visible ? NIM_ADD : NIM_DELETE, &d);
}

void Win32TrayIcon::shellRestarted() {
  if (!visible_) return;
  NOTIFYICONDATAW d = data(NIF_MESSAGE | NIF_ICON | NIF_TIP);
  Shell_NotifyIconW(NIM_ADD, &d);
}

void Win32TrayIcon::handleCallback(LPARAM lParam) {
  switch (static_cast<UINT>(lParam)) {
    case WM_LBUTTONDOWN:
      leftPressed_ = true;
      break;
    case WM_LBUTTONUP:
      if (!leftPressed_) break;  // a release without a press on the icon
      leftPressed_ = false;
      SetForegroundWindow(owner_);
      if (onClick) onClick();
      break;
    case WM_RBUTTONDOWN:
      SetForegroundWindow(owner_);
      break;
    case WM_RBUTTONUP:
      if (popupMenu) {
        POINT at{};
        GetCursorPos(&at);
        // Without the foreground the menu would not close on a click elsewhere; the empty
        // message afterwards lets it close properly.
        SetForegroundWindow(owner_);
        popupMenu->popup(at.x, at.y);
        PostMessageW(owner_, WM_NULL, 0, 0);
      }
      break;
    default:
      break;
  }
}

}  // namespace tikla::ui::win32
