#pragma once

#include <array>
#include <optional>
#include <string>

#include "app/controls.h"
#include "app/sync_status.h"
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
  // The clock with the state's mark from the program's resources, at the system's small-icon
  // size; the plain icon when the executable carries none.
  void setMark(StatusIcon mark) override;
  // A balloon (NIF_INFO) with the information or the warning sign.
  void notify(const std::string& title, const std::string& text, bool warning) override;
  // What the icon shows: no mark before the first state.
  std::optional<StatusIcon> mark() const { return mark_; }
  // The last notification handed to the shell, as "<title>: <text>".
  const std::string& lastNotice() const { return lastNotice_; }

  void handleCallback(LPARAM lParam);
  // The desktop shell restarted and forgot the icon: add it again when it is shown.
  void shellRestarted();

  PopupMenu* popupMenu = nullptr;

 private:
  NOTIFYICONDATAW data(UINT flags) const;

  HWND owner_;
  HICON icon_;
  std::optional<StatusIcon> mark_;
  // The marked icons, loaded when first shown.
  std::array<tikla::win32::UniqueIcon, 3> marked_;
  std::string lastNotice_;
  std::string hint_;
  bool visible_ = false;
  bool leftPressed_ = false;
};

}  // namespace tikla::ui::win32
