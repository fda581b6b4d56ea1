#pragma once

#include <functional>
#include <map>
#include <memory>

#include "platform/event_loop.h"

namespace tikla {

// The event loop of the Linux build: poll() over watched file descriptors, timers on the
// monotonic clock, posted calls.
class PollLoop final : public EventLoop {
 public:
  // `revents` as poll() reports them (POLLIN, POLLOUT, POLLERR, ...).
  using FdCallback = std::function<void(short revents)>;

  PollLoop();
  ~PollLoop() override;

  std::unique_ptr<Timer> createTimer(uint32_t intervalMs, bool enabled,
                                     std::function<void()> onTick) override;
  void post(std::function<void()> call) override;
  void processPending() override;
  void waitAndProcess(int64_t maxWaitMs) override;
  void run() override;
  void quit() override;
  bool quitRequested() const override;
  int64_t monotonicMs() override;

  // Calls `callback` from the loop while `fd` is ready for `events` (POLLIN and/or POLLOUT).
  // Watching an fd again replaces its events and callback; events 0 or unwatchFd() stop it. A
  // callback for an fd that was unwatched meanwhile is never run.
  void watchFd(int fd, short events, FdCallback callback);
  void unwatchFd(int fd);

  // Calls `callback` from the loop after the process receives signal `signo` (SIGINT, SIGTERM):
  // the signal handler itself only wakes the loop. An empty callback, or destroying the loop,
  // puts the previous handler back. One loop at a time receives signals.
  void onSignal(int signo, std::function<void()> callback);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tikla
