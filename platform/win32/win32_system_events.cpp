#include "platform/win32/win32_system_events.h"

// clang-format off
#include <iphlpapi.h>
#include <netioapi.h>
// clang-format on

#include <utility>

namespace tikla {
namespace {

constexpr wchar_t kWindowClass[] = L"TiklaSystemEvents";

void NETIOAPI_API_ onInterfaceChange(PVOID context, PMIB_IPINTERFACE_ROW, MIB_NOTIFICATION_TYPE) {
  Win32SystemEvents::PostNetworkChange(context);
}

}  // namespace

Win32SystemEvents::Win32SystemEvents(Win32Loop& loop) : loop_(loop) {
  // Without the window the program still runs; it only misses resumes.
  window_ = win32::createHiddenWindow(kWindowClass, windowProc, this);
  shared_->loop = &loop_;
}

Win32SystemEvents::~Win32SystemEvents() {
  watch(nullptr);
  {
    std::lock_guard lock(shared_->mutex);
    shared_->loop = nullptr;
  }
  if (window_ != nullptr) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
}

void Win32SystemEvents::watch(Handler handler) {
  handler_ = std::move(handler);
  if (!handler_) {
    // Waits for a callback in progress to finish.
    if (notification_ != nullptr) CancelMibChangeNotify2(notification_);
    notification_ = nullptr;
    return;
  }
  if (notification_ != nullptr) return;
  HANDLE handle = nullptr;
  if (NotifyIpInterfaceChange(AF_UNSPEC, onInterfaceChange, this, FALSE, &handle) == NO_ERROR) {
    notification_ = handle;
  }
}

LRESULT CALLBACK Win32SystemEvents::windowProc(HWND hwnd, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  auto* self = reinterpret_cast<Win32SystemEvents*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self != nullptr && message == WM_POWERBROADCAST) {
    if (wParam == PBT_APMRESUMEAUTOMATIC || wParam == PBT_APMRESUMESUSPEND) {
      self->loop_.dispatch([self] { self->fire(SystemEvent::kResumed); });
    }
    return TRUE;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// On a system thread: only the loop's posting is thread-safe, so the event goes there.
void Win32SystemEvents::PostNetworkChange(void* context) {
  auto* self = static_cast<Win32SystemEvents*>(context);
  // Until the destructor has cancelled the notification, `self` is alive: cancelling waits for
  // a callback in progress.
  const std::shared_ptr<Shared> shared = self->shared_;
  std::lock_guard lock(shared->mutex);
  if (shared->loop == nullptr) return;
  shared->loop->post([self, alive = std::weak_ptr<char>(self->alive_)] {
    if (!alive.expired()) self->fire(SystemEvent::kNetworkChanged);
  });
}

void Win32SystemEvents::fire(SystemEvent event) {
  if (!handler_) return;
  auto handler = handler_;
  handler(event);
}

}  // namespace tikla
