#include "platform/posix/poll_loop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/form_timer.h"

namespace tikla {

namespace {

// The write end of the pipe of the loop that handles signals; the signal handler writes the
// signal number there (write() is async-signal-safe), and the loop runs the callback.
std::atomic<int> gSignalPipe{-1};

extern "C" void onSignalCaught(int signo) {
  const int fd = gSignalPipe.load();
  if (fd < 0) return;
  const int savedErrno = errno;
  const auto byte = static_cast<unsigned char>(signo);
  [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
  errno = savedErrno;
}

int64_t monotonicNowMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

constexpr int64_t kNever = INT64_MAX;
// A byte on the wake pipe that is no signal number: a posted call or quit() woke the loop.
constexpr unsigned char kWakeByte = 0;

}  // namespace

struct PollLoop::State {
  class TimerImpl final : public FormTimer {
   public:
    TimerImpl(State* state, uint32_t intervalMs, std::function<void()> onTick)
        : FormTimer(intervalMs),
          state_(state),
          id_(state->nextTimerId++),
          onTick_(std::make_shared<std::function<void()>>(std::move(onTick))) {
      state_->timers.emplace(id_, this);
    }
    ~TimerImpl() override {
      if (state_) state_->timers.erase(id_);
    }

    void detach() { state_ = nullptr; }

    // When the timer ticks next (kNever while disabled or with interval 0).
    int64_t due() const { return enabled() && interval() > 0 ? due_ : kNever; }

    // The tick due by `nowMs` is being handled: the next one stays on the period's grid, and
    // ticks missed meanwhile are merged into this one.
    std::shared_ptr<std::function<void()>> fired(int64_t nowMs) {
      due_ += interval();
      if (due_ <= nowMs) due_ = nowMs + interval();
      return onTick_;
    }

   private:
    void startCountdown() override { due_ = monotonicNowMs() + interval(); }
    // A disabled timer is never due.
    void stopCountdown() override {}

    State* state_;
    const uint64_t id_;
    int64_t due_ = kNever;
    std::shared_ptr<std::function<void()>> onTick_;
  };

  struct Watch {
    short events;
    std::shared_ptr<FdCallback> callback;
    uint64_t generation;
  };

  explicit State(PollLoop& owner) : loop(owner) {
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
      throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    wakeRead = fds[0];
    wakeWrite = fds[1];
  }

  ~State() {
    for (auto& [id, timer] : timers) timer->detach();
    for (auto& [signo, previous] : previousActions) ::sigaction(signo, &previous, nullptr);
    int expected = wakeWrite;
    gSignalPipe.compare_exchange_strong(expected, -1);
    ::close(wakeRead);
    ::close(wakeWrite);
  }

  void wake() const {
    const unsigned char byte = kWakeByte;
    [[maybe_unused]] const ssize_t written = ::write(wakeWrite, &byte, 1);
  }

  bool hasPosted() {
    std::lock_guard lock(postMutex);
    return !posted.empty();
  }

  int64_t nextDue() const {
    int64_t next = kNever;
    for (const auto& [id, timer] : timers) next = std::min(next, timer->due());
    return next;
  }

  // How long poll() may wait: until the next timer, not at all when calls are waiting.
  int waitMs() {
    if (hasPosted()) return 0;
    const int64_t next = nextDue();
    if (next == kNever) return -1;
    return static_cast<int>(std::clamp<int64_t>(next - monotonicNowMs(), 0, INT_MAX));
  }

  // One pass: wait up to `timeoutMs` for anything, then handle signals, the calls posted so far,
  // ready descriptors and due timers.
  void round(int timeoutMs) {
    std::vector<pollfd> fds;
    std::vector<uint64_t> generations;
    fds.push_back({wakeRead, POLLIN, 0});
    generations.push_back(0);
    for (const auto& [fd, watch] : watches) {
      fds.push_back({fd, watch.events, 0});
      generations.push_back(watch.generation);
    }
    if (::poll(fds.data(), fds.size(), timeoutMs) < 0) {
      for (pollfd& p : fds) p.revents = 0;  // EINTR: a signal's byte is in the pipe
    }
    drainWakePipe();
    runPosted();
    for (size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      // An fd unwatched (or watched anew) by an earlier callback of this pass is left alone.
      auto it = watches.find(fds[i].fd);
      if (it == watches.end() || it->second.generation != generations[i]) continue;
      auto callback = it->second.callback;
      const short revents = fds[i].revents;
      loop.dispatch([&] { (*callback)(revents); });
    }
    runDueTimers();
  }

  void drainWakePipe() {
    unsigned char bytes[64];
    ssize_t n;
    while ((n = ::read(wakeRead, bytes, sizeof bytes)) > 0) {
      for (ssize_t i = 0; i < n; ++i) {
        if (bytes[i] == kWakeByte) continue;
        auto it = signalHandlers.find(bytes[i]);
        if (it == signalHandlers.end()) continue;
        auto handler = it->second;
        loop.dispatch(*handler);
      }
    }
  }

  void runPosted() {
    std::deque<std::function<void()>> calls;
    {
      std::lock_guard lock(postMutex);
      calls.swap(posted);
    }
    for (auto& call : calls) loop.dispatch(call);
  }

  void runDueTimers() {
    const int64_t now = monotonicNowMs();
    std::vector<std::pair<int64_t, uint64_t>> due;
    for (const auto& [id, timer] : timers) {
      if (timer->due() <= now) due.emplace_back(timer->due(), id);
    }
    std::sort(due.begin(), due.end());
    for (const auto& [dueMs, id] : due) {
      // An earlier handler may have destroyed, disabled, re-armed or (nested) already run it.
      auto it = timers.find(id);
      if (it == timers.end() || it->second->due() > now) continue;
      auto onTick = it->second->fired(now);
      loop.dispatch(*onTick);
    }
  }

  PollLoop& loop;
  int wakeRead = -1;
  int wakeWrite = -1;
  std::atomic<bool> quit{false};
  std::mutex postMutex;
  std::deque<std::function<void()>> posted;
  std::map<int, Watch> watches;
  uint64_t nextGeneration = 1;
  std::map<uint64_t, TimerImpl*> timers;
  uint64_t nextTimerId = 1;
  std::map<int, std::shared_ptr<std::function<void()>>> signalHandlers;
  std::map<int, struct sigaction> previousActions;
};

PollLoop::PollLoop() : state_(std::make_unique<State>(*this)) {}
PollLoop::~PollLoop() = default;

std::unique_ptr<Timer> PollLoop::createTimer(uint32_t intervalMs, bool enabled,
                                             std::function<void()> onTick) {
  auto timer = std::make_unique<State::TimerImpl>(state_.get(), intervalMs, std::move(onTick));
  timer->setEnabled(enabled);
  return timer;
}

void PollLoop::post(std::function<void()> call) {
  bool wasEmpty;
  {
    std::lock_guard lock(state_->postMutex);
    wasEmpty = state_->posted.empty();
    state_->posted.push_back(std::move(call));
  }
  // One byte per batch keeps the pipe from filling up and losing a signal's byte.
  if (wasEmpty) state_->wake();
}

void PollLoop::processPending() {
  do {
    state_->round(0);
  } while (state_->hasPosted());
}

void PollLoop::waitAndProcess(int64_t maxWaitMs) {
  // poll() sleeps until a descriptor, the wake pipe (posts, signals) or the earlier of the next
  // timer and the caller's deadline; what is due already makes the wait 0.
  const int untilTimer = state_->waitMs();
  const int64_t limit = std::clamp<int64_t>(maxWaitMs, 0, INT_MAX);
  state_->round(static_cast<int>(untilTimer < 0 ? limit : std::min<int64_t>(untilTimer, limit)));
  while (state_->hasPosted()) state_->round(0);
}

void PollLoop::run() {
  while (!state_->quit) state_->round(state_->waitMs());
}

void PollLoop::quit() {
  state_->quit = true;
  state_->wake();
}

bool PollLoop::quitRequested() const {
  return state_->quit;
}

int64_t PollLoop::monotonicMs() {
  return monotonicNowMs();
}

void PollLoop::watchFd(int fd, short events, FdCallback callback) {
  if (events == 0) {
    unwatchFd(fd);
    return;
  }
  state_->watches[fd] = State::Watch{events, std::make_shared<FdCallback>(std::move(callback)),
                                     state_->nextGeneration++};
}

void PollLoop::unwatchFd(int fd) {
  state_->watches.erase(fd);
}

void PollLoop::onSignal(int signo, std::function<void()> callback) {
  if (signo <= 0 || signo > UCHAR_MAX) {
    throw std::invalid_argument("signal number out of range");
  }
  if (!callback) {
    state_->signalHandlers.erase(signo);
    auto it = state_->previousActions.find(signo);
    if (it != state_->previousActions.end()) {
      ::sigaction(signo, &it->second, nullptr);
      state_->previousActions.erase(it);
    }
    return;
  }
  state_->signalHandlers[signo] = std::make_shared<std::function<void()>>(std::move(callback));
  gSignalPipe = state_->wakeWrite;
  if (state_->previousActions.count(signo)) return;
  struct sigaction action {};
  action.sa_handler = onSignalCaught;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  struct sigaction previous {};
  if (::sigaction(signo, &action, &previous) != 0) {
    throw std::system_error(errno, std::generic_category(), "sigaction");
  }
  state_->previousActions.emplace(signo, previous);
}

}  // namespace tikla
