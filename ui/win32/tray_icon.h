#pragma once

#include <string>

#include "app/controls.h"
#include "ui/win32/window_base.h"

#include <shellapi.h>

namespace tikla::ui::win32 {

// The program's icon in the notification area (Shell_NotifyIconW). Its mouse messages arrive at
// the window `owner` as kCallbackMessage, which the window hands to handleCallback(). A left
// press and release on the icon fires onClick; a right press brings the owner to the foreground
// and the release opens the icon's popup menu at the mouse.
class Win32TrayIcon final : public TrayIcon {
 public:
  static constexpr UINT kCallbackMessage = WM_APP + 20;

  Win32TrayIcon(HWND owner, HICON icon);
  ~Win32TrayIcon() override;
  Win32TrayIcon(const Win32TrayIcon&) = delete;
  Win32TrayIcon& operator=(const Win32TrayIcon&) = delete;

  std::string hint() const override { return hint_; }
  void setHint(const std::string& hint) override;
  bool visible() const override { return visible_; }
  void setVisible(bool visible) override;

  void handleCallback(LPARAM lParam);
  // The desktop shell restarted and forgot the icon: add it again when it is shown.
  void shellRestarted();

  PopupMenu* popupMenu = nullptr;

 private:
  NOTIFYICONDATAW data(UINT flags) const;

  HWND owner_;
  HICON icon_;
  std::string hint_;
  bool visible_ = false;
  bool leftPressed_ = false;
};

}  // namespace tikla::ui::win32
