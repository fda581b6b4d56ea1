#include "platform/win32/win32_loop.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/form_timer.h"

namespace tikla {

namespace {

constexpr UINT kPostedCallMessage = WM_APP + 100;
// Only makes GetMessage return, so that run() sees quit().
constexpr UINT kWakeMessage = WM_APP + 101;
constexpr wchar_t kWindowClass[] = L"TiklaEventLoop";

int64_t performanceCounterMs() {
  LARGE_INTEGER frequency;
  LARGE_INTEGER count;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&count);
  const int64_t f = frequency.QuadPart;
  const int64_t c = count.QuadPart;
  // Split so that the multiplication cannot overflow.
  return c / f * 1000 + c % f * 1000 / f;
}

}  // namespace

struct Win32Loop::State {
  class TimerImpl final : public FormTimer {
   public:
    TimerImpl(State* state, uint32_t intervalMs, std::function<void()> onTick)
        : FormTimer(intervalMs),
          state_(state),
          onTick_(std::make_shared<std::function<void()>>(std::move(onTick))) {}
    ~TimerImpl() override { stopCountdown(); }

    void detach() {
      timerId_ = 0;
      state_ = nullptr;
    }
    const std::shared_ptr<std::function<void()>>& onTick() const { return onTick_; }

   private:
    // Every start takes a fresh id: a WM_TIMER of an earlier start that is still queued no longer
    // finds this timer.
    void startCountdown() override {
      if (!state_ || interval() == 0) return;  // an interval of 0 never ticks
      timerId_ = state_->nextTimerId++;
      state_->timers.emplace(timerId_, this);
      SetTimer(state_->window.get(), timerId_, interval(), nullptr);
    }
    void stopCountdown() override {
      if (!state_ || timerId_ == 0) return;
      KillTimer(state_->window.get(), timerId_);
      state_->timers.erase(timerId_);
      timerId_ = 0;
    }

    State* state_;
    UINT_PTR timerId_ = 0;
    std::shared_ptr<std::function<void()>> onTick_;
  };

  // Bound as the program's other windows are: the state owns the window from WM_NCCREATE on, and
  // lets go of it at WM_NCDESTROY.
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      auto* state = static_cast<State*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
      state->window.reset(hwnd);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
    }
    auto* state = reinterpret_cast<State*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!state) return DefWindowProcW(hwnd, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      state->window.release();
      return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    return state->handle(hwnd, message, wParam, lParam);
  }

  explicit State(Win32Loop& owner) : loop(owner) {
    // WM_NCCREATE binds the window to `window`; being top-level, it hears that the session ends.
    const HWND created = win32::createHiddenWindow(kWindowClass, windowProc, this);
    if (!created) throw std::runtime_error("Cannot create the event loop's window");
  }

  ~State() {
    // A quit nobody took ends with its loop.
    MSG msg;
    if (quit) PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    for (auto& [id, timer] : timers) {
      KillTimer(window.get(), id);
      timer->detach();
    }
    // Unbound first, as WindowBase does: the messages of its destruction find no state.
    SetWindowLongPtrW(window.get(), GWLP_USERDATA, 0);
    window.reset();
  }

  LRESULT handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_TIMER: {
        auto it = timers.find(wParam);
        if (it != timers.end()) {
          // A copy: the handler may destroy its own timer.
          auto onTick = it->second->onTick();
          loop.dispatch(*onTick);
        }
        return 0;
      }
      case kSocketMessage:
        if (socketHandler) {
          auto handler = socketHandler;
          loop.dispatch([&] { (*handler)(wParam, lParam); });
        }
        return 0;
      case kPostedCallMessage:
        runPostedCall();
        return 0;
      case kWakeMessage:
        return 0;
      case WM_ENDSESSION:
        // The process may be ended as soon as this returns.
        if (wParam && sessionEndHandler) {
          auto handler = sessionEndHandler;
          loop.dispatch(*handler);
        }
        return 0;
      default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
  }

  // One call per message keeps posted calls in order with the other messages; a call whose
  // message could not be posted runs with the last one that was.
  void runPostedCall() {
    std::deque<std::function<void()>> calls;
    {
      std::lock_guard lock(postMutex);
      if (postedMessages > 0) --postedMessages;
      if (posted.empty()) return;
      if (postedMessages == 0) {
        calls.swap(posted);
      } else {
        calls.push_back(std::move(posted.front()));
        posted.pop_front();
      }
    }
    for (auto& call : calls) loop.dispatch(call);
  }

  // Whether IsDialogMessage took a key for a control of one of the keyboard windows.
  bool isDialogKey(MSG& msg) const {
    if (keyboardWindows.empty() || msg.hwnd == nullptr) return false;
    const HWND root = GetAncestor(msg.hwnd, GA_ROOT);
    const bool served =
        std::find(keyboardWindows.begin(), keyboardWindows.end(), root) != keyboardWindows.end();
    return served && IsDialogMessageW(root, &msg);
  }

  // Handles one message taken from the thread's queue.
  void handleMessage(MSG& msg) {
    if (msg.message == WM_QUIT) {
      quit = true;  // remembered, so that run() ends even when processPending() took it
      return;
    }
    const bool key = msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST;
    const bool mouse = msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST;
    if ((key || mouse) && inputObserver) {
      auto observer = inputObserver;
      loop.dispatch([&] { (*observer)(msg); });
    }
    if (key && isDialogKey(msg)) return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }

  Win32Loop& loop;
  tikla::win32::UniqueWindow window;
  std::map<UINT_PTR, TimerImpl*> timers;
  UINT_PTR nextTimerId = 1;
  std::shared_ptr<SocketHandler> socketHandler;
  std::shared_ptr<std::function<void()>> sessionEndHandler;
  std::shared_ptr<InputObserver> inputObserver;
  DWORD thread = GetCurrentThreadId();
  std::vector<HWND> keyboardWindows;
  std::mutex postMutex;
  std::deque<std::function<void()>> posted;
  int postedMessages = 0;
  std::atomic<bool> quit{false};
};

Win32Loop::Win32Loop() : state_(std::make_unique<State>(*this)) {}
Win32Loop::~Win32Loop() = default;

std::unique_ptr<Timer> Win32Loop::createTimer(uint32_t intervalMs, bool enabled,
                                              std::function<void()> onTick) {
  auto timer = std::make_unique<State::TimerImpl>(state_.get(), intervalMs, std::move(onTick));
  timer->setEnabled(enabled);
  return timer;
}

void Win32Loop::post(std::function<void()> call) {
  std::lock_guard lock(state_->postMutex);
  state_->posted.push_back(std::move(call));
  if (PostMessageW(state_->window.get(), kPostedCallMessage, 0, 0)) ++state_->postedMessages;
}

void Win32Loop::processPending() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Taken inside a handler's pause: left for the loop around it (a message box's, whose end it
      // is, or run()), as a modal loop leaves it. What is left of the pause does not sleep.
      state_->quit = true;
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    state_->handleMessage(msg);
  }
}

void Win32Loop::waitAndProcess(int64_t maxWaitMs) {
  MSG msg;
  // PeekMessage also reports a timer that has become due; only an empty queue sleeps, and any
  // message, timer or posted call wakes it.
  if (!PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
    const auto wait = static_cast<DWORD>(std::clamp<int64_t>(maxWaitMs, 0, INFINITE - 1));
    MsgWaitForMultipleObjectsEx(0, nullptr, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
  processPending();
}

void Win32Loop::run() {
  MSG msg;
  while (!state_->quit) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == -1) break;
    state_->handleMessage(msg);
  }
  // The quit was for this loop: one still queued would end the next message box at once.
  PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

void Win32Loop::quit() {
  state_->quit = true;
  PostMessageW(state_->window.get(), kWakeMessage, 0, 0);
  // A modal loop that runs now (a message box, a menu, a dialog) ends when it takes WM_QUIT, and
  // posts it again for the loop around it: the quit reaches run() through every box.
  if (GetCurrentThreadId() == state_->thread) {
    PostQuitMessage(0);
  } else {
    PostThreadMessageW(state_->thread, WM_QUIT, 0, 0);
  }
}

bool Win32Loop::quitRequested() const {
  return state_->quit;
}

int64_t Win32Loop::monotonicMs() {
  return performanceCounterMs();
}

HWND Win32Loop::window() const {
  return state_->window.get();
}

void Win32Loop::setSocketHandler(SocketHandler handler) {
  state_->socketHandler = handler ? std::make_shared<SocketHandler>(std::move(handler)) : nullptr;
}

void Win32Loop::setSessionEndHandler(std::function<void()> handler) {
  state_->sessionEndHandler =
      handler ? std::make_shared<std::function<void()>>(std::move(handler)) : nullptr;
}

void Win32Loop::setInputObserver(InputObserver observer) {
  state_->inputObserver = observer ? std::make_shared<InputObserver>(std::move(observer)) : nullptr;
}

void Win32Loop::addKeyboardWindow(HWND window) {
  auto& windows = state_->keyboardWindows;
  // Handles of windows destroyed since go: the system may give one to a new window.
  std::erase_if(windows, [](HWND w) { return !IsWindow(w); });
  if (window != nullptr && std::find(windows.begin(), windows.end(), window) == windows.end()) {
    windows.push_back(window);
  }
}

void Win32Loop::removeKeyboardWindow(HWND window) {
  std::erase(state_->keyboardWindows, window);
}

}  // namespace tikla
