#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

namespace tikla {

// A form timer. It ticks every interval() milliseconds while enabled.
// - Enabling a disabled timer starts a full period; enabling an enabled one changes nothing.
// - Setting the interval of an enabled timer restarts its countdown, also when the interval is
//   the one it has.
// - A disabled timer never ticks, not even a tick that was already due when it was disabled.
// - An interval of 0 never ticks (the timer may still be enabled).
class Timer {
 public:
  virtual ~Timer() = default;
  virtual void setEnabled(bool enabled) = 0;
  virtual bool enabled() const = 0;
  virtual void setInterval(uint32_t ms) = 0;
  virtual uint32_t interval() const = 0;
};

// The one thread's message loop. Every entry point of the program is a callback run by it: timer
// ticks, socket readiness, posted calls, operator input. Callbacks may call processPending() or
// waitAndProcess() themselves (the program's pauses), so the loop is re-entrant.
class EventLoop {
 public:
  using ErrorHandler = std::function<void(const std::exception&)>;

  virtual ~EventLoop() = default;

  // A timer owned by the caller; destroying it stops it.
  virtual std::unique_ptr<Timer> createTimer(uint32_t intervalMs, bool enabled,
                                             std::function<void()> onTick) = 0;

  // Runs `call` later from the loop, after what is already due. The real loops take posts from
  // any thread (how a worker hands its result to the loop); the virtual loop only from its own.
  virtual void post(std::function<void()> call) = 0;

  // Handles everything that is due now and returns.
  virtual void processPending() = 0;

  // Handles what is due now; when nothing is, sleeps until the next event or until `maxWaitMs`
  // have passed, whichever comes first, and handles what is due then. A pause is a loop of these
  // with the time it has left: it sleeps instead of spinning, and what falls due within it, its
  // last millisecond included, still runs inside it.
  virtual void waitAndProcess(int64_t maxWaitMs) = 0;

  // Runs until quit() is called.
  virtual void run() = 0;
  virtual void quit() = 0;
  virtual bool quitRequested() const = 0;

  // Monotonic milliseconds: pauses and stopwatches measure this, never the wall clock, so that a
  // clock step cannot stretch them.
  virtual int64_t monotonicMs() = 0;

  // The top-level error handler: an exception thrown by a callback stops at the dispatch boundary,
  // is handed to this handler and the loop goes on. Without a handler it is swallowed.
  void setErrorHandler(ErrorHandler handler) { errorHandler_ = std::move(handler); }

  // The dispatch boundary. Every implementation runs its callbacks through here, and so does any
  // other entry from the system (a window procedure), so that an exception stops here.
  template <typename F>
  void dispatch(F&& callback) noexcept {
    try {
      callback();
    } catch (const std::exception& e) {
      reportError(e);
    } catch (...) {
      reportError(std::runtime_error("unknown error"));
    }
  }

 private:
  void reportError(const std::exception& e) noexcept {
    if (!errorHandler_) return;
    try {
      errorHandler_(e);
    } catch (...) {
      // The handler itself failed; nothing more can be shown.
    }
  }

  ErrorHandler errorHandler_;
};

}  // namespace tikla
