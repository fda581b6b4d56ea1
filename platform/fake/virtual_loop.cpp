#include "platform/fake/virtual_loop.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "platform/form_timer.h"

namespace tikla {

struct VirtualLoop::State {
  // Events are keyed by (due time, scheduling order): same-millisecond events keep their order.
  using Key = std::pair<int64_t, uint64_t>;

  class TimerImpl;

  struct Event {
    std::function<void()> call;
    TimerImpl* timer = nullptr;  // set for a timer's tick
  };

  class TimerImpl final : public FormTimer {
   public:
    TimerImpl(State* state, uint32_t intervalMs, std::function<void()> onTick)
        : FormTimer(intervalMs),
          state_(state),
          onTick_(std::make_shared<std::function<void()>>(std::move(onTick))) {
      state_->timers.insert(this);
    }
    ~TimerImpl() override {
      if (!state_) return;
      stopCountdown();
      state_->timers.erase(this);
    }

    // The loop is going away: the timer stays a harmless object.
    void detach() {
      pending_.reset();
      state_ = nullptr;
    }

    // Called by the loop when this timer's tick event was taken from the queue.
    std::shared_ptr<std::function<void()>> fired(int64_t dueMs) {
      pending_.reset();
      scheduleAt(dueMs + interval());
      return onTick_;
    }

   private:
    void startCountdown() override {
      if (state_) scheduleAt(state_->now + interval());
    }
    void stopCountdown() override {
      if (state_ && pending_) state_->queue.erase(*pending_);
      pending_.reset();
    }
    void scheduleAt(int64_t atMs) {
      if (!state_ || interval() == 0) return;
      pending_ = state_->add(atMs, Event{{}, this});
    }

    State* state_;
    std::shared_ptr<std::function<void()>> onTick_;
    std::optional<Key> pending_;
  };

  class VirtualCounter final : public Counter {
   public:
    explicit VirtualCounter(const State& state) : state_(state) {}
    bool frequency(int64_t& countsPerSecond) override {
      countsPerSecond = kCountsPerMs * 1000;
      return true;
    }
    int64_t read() override { return state_.now * kCountsPerMs + state_.belowMsNs / 100; }

   private:
    static constexpr int64_t kCountsPerMs = 10000;
    const State& state_;
  };

  explicit State(VirtualLoop& owner) : loop(owner), counter(*this) {}
  ~State() {
    for (TimerImpl* timer : timers) timer->detach();
  }

  Key add(int64_t atMs, Event event) {
    Key key{std::max(atMs, now), nextSeq++};
    queue.emplace(key, std::move(event));
    return key;
  }

  bool dueBy(int64_t ms) const { return !queue.empty() && queue.begin()->first.first <= ms; }

  // Takes the first event off the queue, moves the clock to it and runs it.
  void runFirst() {
    auto node = queue.extract(queue.begin());
    now = std::max(now, node.key().first);
    ++eventsRun;
    Event& event = node.mapped();
    if (event.timer) {
      // The handler runs from a copy, so that it may destroy its own timer.
      auto onTick = event.timer->fired(node.key().first);
      loop.dispatch([&] { (*onTick)(); });
    } else {
      loop.dispatch(event.call);
    }
  }

  VirtualLoop& loop;
  int64_t now = 0;
  int64_t belowMsNs = 0;  // see elapseNs
  uint64_t nextSeq = 0;
  bool quit = false;
  int64_t eventsRun = 0;
  std::map<Key, Event> queue;
  std::set<TimerImpl*> timers;
  VirtualCounter counter;
};

VirtualLoop::VirtualLoop() : state_(std::make_unique<State>(*this)) {}
VirtualLoop::~VirtualLoop() = default;

std::unique_ptr<Timer> VirtualLoop::createTimer(uint32_t intervalMs, bool enabled,
                                                std::function<void()> onTick) {
  auto timer = std::make_unique<State::TimerImpl>(state_.get(), intervalMs, std::move(onTick));
  timer->setEnabled(enabled);
  return timer;
}

void VirtualLoop::post(std::function<void()> call) {
  schedule(state_->now, std::move(call));
}

void VirtualLoop::processPending() {
  // A pause spans the millisecond it waits through: when nothing is due now, time moves on by
  // one millisecond and what falls due then runs, as a tick due at the end of a real pause would.
  if (!state_->dueBy(state_->now)) ++state_->now;
  while (state_->dueBy(state_->now)) state_->runFirst();
}

void VirtualLoop::waitAndProcess(int64_t maxWaitMs) {
  if (!state_->dueBy(state_->now)) {
    const int64_t deadline = state_->now + std::max<int64_t>(maxWaitMs, 0);
    const int64_t next = state_->queue.empty() ? deadline : state_->queue.begin()->first.first;
    state_->now = std::min(next, deadline);
  }
  while (state_->dueBy(state_->now)) state_->runFirst();
}

void VirtualLoop::run() {
  while (!state_->quit && !state_->queue.empty()) state_->runFirst();
}

void VirtualLoop::quit() {
  state_->quit = true;
}
bool VirtualLoop::quitRequested() const {
  return state_->quit;
}
int64_t VirtualLoop::monotonicMs() {
  return state_->now;
}
int64_t VirtualLoop::now() const {
  return state_->now;
}

void VirtualLoop::elapseNs(int64_t ns) {
  state_->belowMsNs += ns;
}

int64_t VirtualLoop::elapsedBelowMsNs() const {
  return state_->belowMsNs;
}

void VirtualLoop::schedule(int64_t atMs, std::function<void()> call) {
  state_->add(atMs, State::Event{std::move(call), nullptr});
}

void VirtualLoop::runFor(int64_t ms) {
  const int64_t end = state_->now + ms;
  while (state_->dueBy(end)) state_->runFirst();
  state_->now = std::max(state_->now, end);
}

bool VirtualLoop::runUntil(const std::function<bool()>& done, int64_t limitMs) {
  const int64_t end = state_->now + limitMs;
  if (done()) return true;
  while (state_->dueBy(end)) {
    state_->runFirst();
    if (done()) return true;
  }
  state_->now = std::max(state_->now, end);
  return done();
}

int VirtualLoop::enabledTimerCount() const {
  return static_cast<int>(std::count_if(state_->timers.begin(), state_->timers.end(),
                                        [](const State::TimerImpl* t) { return t->enabled(); }));
}

int64_t VirtualLoop::eventsRun() const {
  return state_->eventsRun;
}

Counter& VirtualLoop::counter() {
  return state_->counter;
}

}  // namespace tikla
