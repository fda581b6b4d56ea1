/*
 * Keeps one notification-area icon in step with this object's state. Each setter stores its value
 * first (hint_, mark_, visible_) and passes it to the shell only while the icon is shown. data()
 * fills the whole structure each time, and the flags choose which fields the shell reads. Showing
 * the icon, or adding it again after the shell restarts, sends the message, icon and tip together,
 * so changes made while it was hidden appear then. The shell's mouse messages come back through
 * handleCallback.
 */
#include "ui/win32/tray_icon.h"

#include <shellapi.h>

#include <algorithm>

#include "ui/win32/resources/resource_ids.h"

namespace tikla::ui::win32 {

namespace {
// The single identifier under which the icon is added, changed and removed; the shell tells icons
// apart by window and identifier.
constexpr UINT kIconId = 1;

// Copies `text` into a fixed field, cut to fit with its terminating zero.
template <std::size_t N>
void CopyInto(const std::string& text, wchar_t (&field)[N]) {
  const std::wstring wide = tikla::win32::widenAnsi(text);
  // N - 1 leaves room for the zero: a 200-character text in a 128-wide field keeps 127 characters,
  // and field[127] becomes the terminator.
  const std::size_t n = std::min(wide.size(), N - 1);
  std::copy_n(wide.begin(), n, field);
  field[n] = L'\0';
}
}  // namespace

Win32TrayIcon::Win32TrayIcon(HWND owner, HICON icon) : owner_(owner), icon_(icon) {}

Win32TrayIcon::~Win32TrayIcon() {
  // Removes the icon from the notification area only if it is shown, since setVisible returns
  // early when nothing changes.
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
  if (mark_) {
    const auto& marked = marked_[static_cast<std::size_t>(*mark_)];
    // A mark whose icon failed to load holds a null handle, so the plain icon stays.
    if (marked) d.hIcon = marked.get();
  }
  CopyInto(hint_, d.szTip);
  return d;
}

void Win32TrayIcon::setMark(StatusIcon mark) {
  if (mark_ == mark) return;
  mark_ = mark;
  auto& marked = marked_[static_cast<std::size_t>(mark)];
  // Each marked icon is loaded once and kept for the object's life. A failed load leaves the slot
  // empty, and the load is tried again the next time the mark changes to it.
  if (!marked) {
    const int id = mark == StatusIcon::kInSync            ? IDI_INSYNC
                   : mark == StatusIcon::kWaitingOrFailed ? IDI_WAITING
                                                          : IDI_OVERDUE;
    marked.reset(static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id),
                                               IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR)));
  }
  // While hidden, only the mark is remembered; setVisible sends it with the icon later.
  if (!visible_) return;
  NOTIFYICONDATAW d = data(NIF_ICON);
  Shell_NotifyIconW(NIM_MODIFY, &d);
}

void Win32TrayIcon::notify(const std::string& title, const std::string& text, bool warning) {
  if (!visible_) return;  // the window is open: its status bar says it
  NOTIFYICONDATAW d = data(NIF_INFO);
  CopyInto(title, d.szInfoTitle);
  CopyInto(text, d.szInfo);
  d.dwInfoFlags = warning ? NIIF_WARNING : NIIF_INFO;
  // Only balloons actually handed to the shell are recorded.
  lastNotice_ = title + ": " + text;
  Shell_NotifyIconW(NIM_MODIFY, &d);
}

void Win32TrayIcon::setHint(const std::string& hint) {
  // Cut before storing, so hint() returns the cut text; CopyInto may cut it further to fit the tip
  // field.
  hint_ = hint.substr(0, kMaxHintLength);
  if (!visible_) return;
  NOTIFYICONDATAW d = data(NIF_TIP);
  Shell_NotifyIconW(NIM_MODIFY, &d);
}

void Win32TrayIcon::setVisible(bool visible) {
  // A repeated call neither adds the icon twice nor deletes a missing one.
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
