// The form-timer rules, posted calls, the error boundary and quit, the same on every loop: on
// virtual time with exact bounds, on the target's real loop with a little slack.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake/virtual_loop.h"
#include "tests/loop/real_platform.h"

namespace tikla {
namespace {

using ::testing::ElementsAre;

// Drives one loop for a test and knows how exact its clock is.
class Driver {
 public:
  virtual ~Driver() = default;
  virtual EventLoop& loop() = 0;
  // Handles events until `done` holds or `limitMs` of the loop's time pass; whether `done` held.
  virtual bool runUntil(const std::function<bool()>& done, int64_t limitMs) = 0;
  // Handles events for `ms` of the loop's time.
  virtual void runFor(int64_t ms) = 0;
  // Spins without handling events until the loop's clock reaches `ms`, so that what falls due
  // meanwhile is due at once. Virtual time does not move by itself: there it does nothing.
  virtual void busyWaitUntil(int64_t ms) = 0;
  // How much sooner than its period a real timer may tick; 0 on virtual time.
  virtual int64_t earlyMs() const = 0;
  // How far apart two ticks that are due together may be handled; 0 on virtual time.
  virtual int64_t jitterMs() const = 0;

  int64_t now() { return loop().monotonicMs(); }
};

class VirtualDriver final : public Driver {
 public:
  EventLoop& loop() override { return loop_; }
  bool runUntil(const std::function<bool()>& done, int64_t limitMs) override {
    return loop_.runUntil(done, limitMs);
  }
  void runFor(int64_t ms) override { loop_.runFor(ms); }
  void busyWaitUntil(int64_t) override {}
  int64_t earlyMs() const override { return 0; }
  int64_t jitterMs() const override { return 0; }

 private:
  VirtualLoop loop_;
};

class RealDriver final : public Driver {
 public:
  EventLoop& loop() override { return *loop_; }
  bool runUntil(const std::function<bool()>& done, int64_t limitMs) override {
    const int64_t deadline = now() + limitMs;
    for (;;) {
      if (done()) return true;
      if (now() >= deadline) return false;
      loop_->processPending();
      // Waiting for the next event, not for a result: the deadline bounds the test.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  void runFor(int64_t ms) override {
    const int64_t end = now() + ms;
    runUntil([&] { return now() >= end; }, ms + 1);
  }
  void busyWaitUntil(int64_t ms) override {
    while (now() < ms) {
    }
  }
  int64_t earlyMs() const override { return test::kRealTimerEarlyMs; }
  int64_t jitterMs() const override { return 50; }

 private:
  std::unique_ptr<EventLoop> loop_ = test::MakeRealLoop();
};

struct LoopKind {
  const char* name;
  std::function<std::unique_ptr<Driver>()> make;
};

void PrintTo(const LoopKind& kind, std::ostream* os) {
  *os << kind.name;
}

class LoopSemantics : public ::testing::TestWithParam<LoopKind> {
 protected:
  // Runs `action` once, `ms` from now, from a timer tick.
  void after(uint32_t ms, std::function<void()> action) {
    auto shot = std::make_unique<std::unique_ptr<Timer>>();
    auto* slot = shot.get();
    *slot = loop.createTimer(ms, true, [slot, action] {
      (*slot)->setEnabled(false);
      action();
    });
    oneShots_.push_back(std::move(shot));
  }

  // A timer that notes the loop time of each tick in `ticks`.
  std::unique_ptr<Timer> recorder(uint32_t ms, std::vector<int64_t>& ticks) {
    return loop.createTimer(ms, true, [this, &ticks] { ticks.push_back(driver->now()); });
  }

  std::unique_ptr<Driver> driver = GetParam().make();
  EventLoop& loop = driver->loop();
  const int64_t early = driver->earlyMs();

 private:
  std::vector<std::unique_ptr<std::unique_ptr<Timer>>> oneShots_;
};

TEST_P(LoopSemantics, EnabledTimerTicksOncePerPeriod) {
  const int64_t start = driver->now();
  std::vector<int64_t> ticks;
  auto timer = recorder(30, ticks);
  ASSERT_TRUE(driver->runUntil([&] { return ticks.size() >= 4; }, 2000));
  for (int64_t i = 0; i < 4; ++i) EXPECT_GE(ticks[i] - start, 30 * (i + 1) - early) << i;
}

TEST_P(LoopSemantics, DisabledTimerNeverTicks) {
  struct Case {
    const char* name;
    bool createdEnabled;
    std::function<void(Timer&)> then;
  };
  const Case cases[] = {
      {"created disabled", false, [](Timer&) {}},
      {"disabled after creation", true, [](Timer& t) { t.setEnabled(false); }},
      {"disabled after a new interval", true,
       [](Timer& t) {
         t.setInterval(20);
         t.setEnabled(false);
       }},
  };
  for (const Case& c : cases) {
    int ticks = 0;
    auto timer = loop.createTimer(30, c.createdEnabled, [&] { ++ticks; });
    c.then(*timer);
    driver->runFor(150);
    EXPECT_EQ(ticks, 0) << c.name;
    EXPECT_FALSE(timer->enabled()) << c.name;
  }
}

// A's tick is due together with B's (and the loop stays busy in B's handler past A's time) when
// B disables or re-arms A: the due tick must not come.
TEST_P(LoopSemantics, TickThatIsAlreadyDueIsDroppedByDisableOrReArm) {
  struct Case {
    const char* name;
    std::function<void(Timer&)> action;
    bool ticksAgain;
  };
  const Case cases[] = {
      {"disable", [](Timer& t) { t.setEnabled(false); }, false},
      {"re-arm",
       [](Timer& t) {
         t.setEnabled(false);
         t.setInterval(100);
         t.setEnabled(true);
       },
       true},
  };
  for (const Case& c : cases) {
    const int64_t start = driver->now();
    std::vector<int64_t> ticks;
    std::unique_ptr<Timer> a;
    int64_t actedAt = -1;
    // Made first, so that where the loop keeps an order B's tick comes before A's.
    after(100, [&] {
      driver->busyWaitUntil(start + 130);
      // Noted before: the countdown starts somewhere inside the call, which may take a while.
      actedAt = driver->now();
      c.action(*a);
    });
    a = recorder(100, ticks);
    driver->runFor(400);
    ASSERT_GE(actedAt, 0) << c.name;
    // A real loop may have handled A's tick before B's in the same pass.
    std::erase_if(ticks, [&](int64_t t) { return t < actedAt; });
    if (!c.ticksAgain) {
      EXPECT_THAT(ticks, ElementsAre()) << c.name;
      continue;
    }
    ASSERT_FALSE(ticks.empty()) << c.name;
    EXPECT_GE(ticks[0] - actedAt, 100 - early) << c.name;
  }
}

TEST_P(LoopSemantics, ReArmOrNewIntervalRestartsTheCountdown) {
  struct Case {
    const char* name;
    std::function<void(Timer&)> action;
    int64_t period;  // from the action to the first tick
  };
  const Case cases[] = {
      {"re-arm with the same period",
       [](Timer& t) {
         t.setEnabled(false);
         t.setInterval(300);
         t.setEnabled(true);
       },
       300},
      {"re-arm with a shorter period",
       [](Timer& t) {
         t.setEnabled(false);
         t.setInterval(250);
         t.setEnabled(true);
       },
       250},
      {"new interval while enabled", [](Timer& t) { t.setInterval(400); }, 400},
      // How a caller postpones the next tick by a whole period.
      {"the interval it has, while enabled", [](Timer& t) { t.setInterval(300); }, 300},
  };
  for (const Case& c : cases) {
    std::vector<int64_t> ticks;
    auto a = recorder(300, ticks);
    int64_t actedAt = -1;
    after(100, [&] {
      actedAt = driver->now();  // before the call, inside which the countdown starts
      c.action(*a);
    });
    ASSERT_TRUE(driver->runUntil([&] { return !ticks.empty(); }, 2000)) << c.name;
    ASSERT_GE(actedAt, 0) << c.name;
    EXPECT_GE(ticks[0] - actedAt, c.period - early) << c.name;
    EXPECT_EQ(a->interval(), static_cast<uint32_t>(c.period)) << c.name;
  }
}

// A twin timer made at the same moment and left alone ticks together with A.
TEST_P(LoopSemantics, EnablingAnEnabledTimerChangesNothing) {
  std::vector<int64_t> aTicks;
  std::vector<int64_t> twinTicks;
  auto a = recorder(300, aTicks);
  auto twin = recorder(300, twinTicks);
  after(100, [&] { a->setEnabled(true); });
  ASSERT_TRUE(driver->runUntil([&] { return !aTicks.empty() && !twinTicks.empty(); }, 2000));
  EXPECT_LE(std::abs(aTicks[0] - twinTicks[0]), driver->jitterMs());
}

TEST_P(LoopSemantics, TickHandlerMayDisableOrDestroyItsOwnTimer) {
  struct Case {
    const char* name;
    std::function<void(std::unique_ptr<Timer>&)> action;
  };
  const Case cases[] = {
      {"disable", [](std::unique_ptr<Timer>& t) { t->setEnabled(false); }},
      {"destroy", [](std::unique_ptr<Timer>& t) { t.reset(); }},
  };
  for (const Case& c : cases) {
    int ticks = 0;
    std::unique_ptr<Timer> timer;
    timer = loop.createTimer(20, true, [&] {
      ++ticks;
      c.action(timer);
    });
    driver->runFor(200);
    EXPECT_EQ(ticks, 1) << c.name;
  }
}

TEST_P(LoopSemantics, TickHandlerMayReArmItsOwnTimer) {
  std::vector<int64_t> ticks;
  std::unique_ptr<Timer> timer;
  timer = loop.createTimer(20, true, [&] {
    ticks.push_back(driver->now());
    if (ticks.size() > 1) return;
    timer->setEnabled(false);
    timer->setInterval(150);
    timer->setEnabled(true);
  });
  ASSERT_TRUE(driver->runUntil([&] { return ticks.size() >= 3; }, 2000));
  // Counted from the re-arming, which follows the first tick's note: a tick handled late (a busy
  // machine) shortens the gap to the next one, whose time is kept.
  EXPECT_GE(ticks[1] - ticks[0], 150 - early);
  EXPECT_GE(ticks[2] - ticks[0], 300 - early);
}

// A handler that pauses (spins on processPending) sees other timers, and its own, tick inside.
TEST_P(LoopSemantics, NestedProcessPendingLetsDueTimersTick) {
  bool inside = false;
  int otherInside = 0;
  int ownInside = 0;
  int done = 0;
  auto other = loop.createTimer(20, true, [&] { otherInside += inside ? 1 : 0; });
  auto pausing = loop.createTimer(20, true, [&] {
    if (inside) {
      ++ownInside;
      return;
    }
    inside = true;
    const int64_t end = driver->now() + 1000;
    while ((otherInside < 2 || ownInside < 1) && driver->now() < end) loop.processPending();
    inside = false;
    ++done;
  });
  ASSERT_TRUE(driver->runUntil([&] { return done > 0; }, 3000));
  EXPECT_GE(otherInside, 2);
  EXPECT_GE(ownInside, 1);
}

// A pause made of waitAndProcess with the time it has left, as the program pauses: it lasts its
// length and timers that fall due within it tick inside it.
TEST_P(LoopSemantics, SleepingPauseLastsItsLengthAndRunsWhatFallsDue) {
  std::vector<int64_t> ticks;
  auto timer = recorder(20, ticks);
  const int64_t start = driver->now();
  for (int64_t elapsed; (elapsed = driver->now() - start) < 50;) loop.waitAndProcess(50 - elapsed);
  const int64_t end = driver->now();
  EXPECT_GE(end - start, 50);
  ASSERT_FALSE(ticks.empty());
  for (int64_t t : ticks) {
    EXPECT_GE(t - start, 20 - early);
    EXPECT_LE(t, end);
  }
}

// It wakes for the first event, not at its deadline, and without an event it waits that long.
TEST_P(LoopSemantics, WaitAndProcessReturnsAtTheFirstEventOrAtItsDeadline) {
  int ticks = 0;
  auto timer = loop.createTimer(30, true, [&] { ++ticks; });
  int64_t start = driver->now();
  // A real loop may also wake for a message of the system's; the tick still comes long before.
  for (int64_t e; ticks == 0 && (e = driver->now() - start) < 5000;) loop.waitAndProcess(5000 - e);
  EXPECT_EQ(ticks, 1);
  EXPECT_LT(driver->now() - start, 5000);

  timer->setEnabled(false);
  start = driver->now();
  loop.waitAndProcess(60);
  EXPECT_GE(driver->now() - start, 60 - early);

  bool ran = false;
  loop.post([&] { ran = true; });
  start = driver->now();
  loop.waitAndProcess(5000);
  EXPECT_TRUE(ran);
  EXPECT_LT(driver->now() - start, 5000);
}

TEST_P(LoopSemantics, CallbackExceptionsReachTheErrorHandlerAndTheLoopGoesOn) {
  std::vector<std::string> errors;
  loop.setErrorHandler([&](const std::exception& e) { errors.emplace_back(e.what()); });
  int ticks = 0;
  bool afterRan = false;
  auto timer = loop.createTimer(20, true, [&] {
    ++ticks;
    throw std::runtime_error("tick failed");
  });
  loop.post([] { throw std::runtime_error("post failed"); });
  loop.post([] { throw 42; });
  loop.post([&] { afterRan = true; });
  ASSERT_TRUE(driver->runUntil([&] { return ticks >= 2 && afterRan; }, 2000));
  ASSERT_GE(errors.size(), 4u);
  EXPECT_EQ(errors[0], "post failed");
  EXPECT_EQ(errors[1], "unknown error");
  EXPECT_EQ(std::count(errors.begin(), errors.end(), "tick failed"), ticks);
}

TEST_P(LoopSemantics, ExceptionWithoutAWorkingHandlerIsSwallowed) {
  struct Case {
    const char* name;
    EventLoop::ErrorHandler handler;
  };
  const Case cases[] = {
      {"no handler", nullptr},
      {"handler that throws", [](const std::exception&) { throw std::logic_error("again"); }},
  };
  for (const Case& c : cases) {
    loop.setErrorHandler(c.handler);
    bool afterRan = false;
    loop.post([] { throw std::runtime_error("lost"); });
    loop.post([&] { afterRan = true; });
    EXPECT_TRUE(driver->runUntil([&] { return afterRan; }, 1000)) << c.name;
  }
}

TEST_P(LoopSemantics, PostedCallsRunLaterInOrder) {
  std::vector<std::string> order;
  loop.post([&] {
    order.push_back("a");
    loop.post([&] { order.push_back("d"); });
  });
  loop.post([&] { order.push_back("b"); });
  loop.post([&] { order.push_back("c"); });
  EXPECT_TRUE(order.empty());
  ASSERT_TRUE(driver->runUntil([&] { return order.size() >= 4; }, 1000));
  EXPECT_THAT(order, ElementsAre("a", "b", "c", "d"));
}

TEST_P(LoopSemantics, QuitFromATickEndsRun) {
  int ticks = 0;
  bool watchdog = false;
  auto timer = loop.createTimer(20, true, [&] {
    if (++ticks == 3) loop.quit();
  });
  auto guard = loop.createTimer(3000, true, [&] {
    watchdog = true;
    loop.quit();
  });
  EXPECT_FALSE(loop.quitRequested());
  loop.run();
  EXPECT_FALSE(watchdog);
  EXPECT_EQ(ticks, 3);
  EXPECT_TRUE(loop.quitRequested());
}

// A quit asked for outside run(), also inside a pause, is not lost: run() returns at once.
TEST_P(LoopSemantics, QuitBeforeRunIsKept) {
  struct Case {
    const char* name;
    std::function<void(EventLoop&)> quit;
  };
  const Case cases[] = {
      {"direct", [](EventLoop& l) { l.quit(); }},
      {"from a call run by processPending",
       [](EventLoop& l) {
         l.post([&l] { l.quit(); });
         for (int i = 0; i < 5 && !l.quitRequested(); ++i) l.processPending();
       }},
  };
  for (const Case& c : cases) {
    auto fresh = GetParam().make();
    EventLoop& l = fresh->loop();
    bool watchdog = false;
    auto guard = l.createTimer(2000, true, [&] {
      watchdog = true;
      l.quit();
    });
    c.quit(l);
    EXPECT_TRUE(l.quitRequested()) << c.name;
    l.run();
    EXPECT_FALSE(watchdog) << c.name;
  }
}

TEST_P(LoopSemantics, ZeroIntervalNeverTicksUntilGivenAPeriod) {
  int ticks = 0;
  auto timer = loop.createTimer(0, true, [&] { ++ticks; });
  driver->runFor(100);
  EXPECT_EQ(ticks, 0);
  EXPECT_TRUE(timer->enabled());
  timer->setInterval(20);
  EXPECT_TRUE(driver->runUntil([&] { return ticks > 0; }, 1000));
}

TEST_P(LoopSemantics, TimerOutlivingItsLoopIsHarmless) {
  auto fresh = GetParam().make();
  auto timer = fresh->loop().createTimer(20, true, [] {});
  fresh.reset();
  timer->setEnabled(false);
  timer->setInterval(30);
  timer->setEnabled(true);
  EXPECT_TRUE(timer->enabled());
  timer.reset();
}

INSTANTIATE_TEST_SUITE_P(
    Loops, LoopSemantics,
    ::testing::Values(LoopKind{"Virtual", [] { return std::make_unique<VirtualDriver>(); }},
                      LoopKind{"Real", [] { return std::make_unique<RealDriver>(); }}),
    [](const ::testing::TestParamInfo<LoopKind>& kind) { return kind.param.name; });

}  // namespace
}  // namespace tikla
