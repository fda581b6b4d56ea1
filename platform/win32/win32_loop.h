#pragma once

#include <functional>
#include <memory>

#include "platform/event_loop.h"
#include "platform/win32/win32_support.h"

namespace tikla {

// The event loop of the Windows build: the thread's window-message loop. Timers are SetTimer on a
// hidden window of the loop's own; socket notifications arrive there as kSocketMessage
// (WSAAsyncSelect); posted calls as a private message. processPending() is a PeekMessage loop;
// waitAndProcess() sleeps in MsgWaitForMultipleObjectsEx while the queue is empty. quit() also
// posts WM_QUIT, which ends any modal loop running (a message box, a menu, a dialog) on its way.
class Win32Loop final : public EventLoop {
 public:
  static constexpr UINT kSocketMessage = WM_APP + 1;
  // wParam: the socket; lParam: WSAGETSELECTEVENT / WSAGETSELECTERROR.
  using SocketHandler = std::function<void(WPARAM wParam, LPARAM lParam)>;
  using InputObserver = std::function<void(const MSG& msg)>;

  Win32Loop();
  ~Win32Loop() override;

  std::unique_ptr<Timer> createTimer(uint32_t intervalMs, bool enabled,
                                     std::function<void()> onTick) override;
  void post(std::function<void()> call) override;
  void processPending() override;
  void waitAndProcess(int64_t maxWaitMs) override;
  void run() override;
  void quit() override;
  bool quitRequested() const override;
  int64_t monotonicMs() override;

  // The hidden top-level window that receives timer, socket and posted-call messages, and the
  // end of the session.
  HWND window() const;
  // Who handles kSocketMessage (the socket layer); called through the dispatch boundary.
  void setSocketHandler(SocketHandler handler);
  // Called, through the dispatch boundary, when the session ends (WM_ENDSESSION): the process may
  // be ended as soon as it returns, and it may run inside any handler's pause or message box.
  void setSessionEndHandler(std::function<void()> handler);
  // Sees every mouse and keyboard message the loop takes from the queue, before it is handled (the
  // hints follow the pointer this way). Messages a modal loop takes (a box, a menu) pass it by.
  void setInputObserver(InputObserver observer);
  // A top-level window whose controls the keyboard moves between as in a dialog box (Tab,
  // Shift+Tab, the arrows in a group; Enter reaches the window as IDOK). Each window so added is
  // served until it is removed (a window destroyed meanwhile is passed over).
  void addKeyboardWindow(HWND window);
  void removeKeyboardWindow(HWND window);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tikla
