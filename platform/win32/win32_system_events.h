#pragma once

#include <memory>
#include <mutex>

#include "platform/system_events.h"
#include "platform/win32/win32_loop.h"
#include "platform/win32/win32_support.h"

namespace tikla {

// Windows: a resume is WM_POWERBROADCAST (PBT_APMRESUMEAUTOMATIC, PBT_APMRESUMESUSPEND) to a hidden
// top-level window of its own on the loop's thread (message-only windows hear no broadcasts); a
// network change is NotifyIpInterfaceChange's callback, which runs on a system thread and is
// passed to the loop as a posted call.
class Win32SystemEvents final : public SystemEvents {
 public:
  explicit Win32SystemEvents(Win32Loop& loop);
  ~Win32SystemEvents() override;
  Win32SystemEvents(const Win32SystemEvents&) = delete;
  Win32SystemEvents& operator=(const Win32SystemEvents&) = delete;

  void watch(Handler handler) override;

  // The window that hears the power broadcasts (nullptr when it could not be made).
  HWND window() const { return window_; }
  // Whether the system takes network notifications (Wine may not).
  bool watchesNetwork() const { return notification_ != nullptr; }

  // The system's network callback, on a system thread: posts the event to the loop.
  static void PostNetworkChange(void* context);

 private:
  struct Shared {
    std::mutex mutex;
    Win32Loop* loop = nullptr;
  };

  static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void fire(SystemEvent event);

  Win32Loop& loop_;
  Handler handler_;
  HWND window_ = nullptr;
  HANDLE notification_ = nullptr;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  // Expires with this object: calls posted for it are then dropped.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace tikla
