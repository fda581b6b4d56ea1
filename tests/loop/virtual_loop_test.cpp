// Virtual time: exact tick times, the order of same-millisecond events, and how each way of
// running the loop moves the clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/fake/virtual_loop.h"

namespace tikla {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// A 999 ms timer made at 0, and something done to it at `atMs` by an event scheduled before the
// timer existed, so that at the same millisecond it runs before the timer's tick.
TEST(VirtualLoopTimer, TicksAtExactVirtualTimes) {
  struct Case {
    const char* name;
    int64_t atMs;
    std::function<void(Timer&)> action;
    std::vector<int64_t> ticks;  // within the first 3000 ms
  };
  const auto reArm = [](Timer& t) {
    t.setEnabled(false);
    t.setInterval(999);
    t.setEnabled(true);
  };
  const Case cases[] = {
      {"left alone", 500, [](Timer&) {}, {999, 1998, 2997}},
      {"re-armed at 500", 500, reArm, {1499, 2498}},
      {"re-armed at the millisecond it is due", 999, reArm, {1998, 2997}},
      {"new interval 400 at 500",
       500,
       [](Timer& t) { t.setInterval(400); },
       {900, 1300, 1700, 2100, 2500, 2900}},
      {"enabled again at 500", 500, [](Timer& t) { t.setEnabled(true); }, {999, 1998, 2997}},
      {"disabled at 500", 500, [](Timer& t) { t.setEnabled(false); }, {}},
      {"disabled at the millisecond it is due", 999, [](Timer& t) { t.setEnabled(false); }, {}},
      {"destroyed at the millisecond it is due", 999, nullptr, {}},
  };
  for (const Case& c : cases) {
    VirtualLoop loop;
    std::vector<int64_t> ticks;
    std::unique_ptr<Timer> timer;
    loop.schedule(c.atMs, [&] {
      if (c.action) {
        c.action(*timer);
      } else {
        timer.reset();
      }
    });
    timer = loop.createTimer(999, true, [&] { ticks.push_back(loop.now()); });
    loop.runFor(3000);
    EXPECT_THAT(ticks, ElementsAreArray(c.ticks)) << c.name;
    EXPECT_EQ(loop.now(), 3000) << c.name;
  }
}

TEST(VirtualLoopTimer, AnHourOfA100MsTimerRunsAtOnce) {
  VirtualLoop loop;
  int ticks = 0;
  auto timer = loop.createTimer(100, true, [&] { ++ticks; });
  loop.runFor(3600 * 1000);
  EXPECT_EQ(ticks, 36000);
  EXPECT_EQ(loop.now(), 3600 * 1000);
}

TEST(VirtualLoopOrder, SameMillisecondEventsRunInSchedulingOrder) {
  VirtualLoop loop;
  std::vector<std::string> order;
  loop.schedule(10, [&] { order.push_back("a@10"); });
  loop.schedule(5, [&] {
    order.push_back("b@5");
    loop.post([&] { order.push_back("posted@5"); });
  });
  loop.schedule(10, [&] { order.push_back("c@10"); });
  auto timer = loop.createTimer(10, true, [&] { order.push_back("timer@10"); });
  loop.schedule(-3, [&] { order.push_back("past@0"); });
  loop.runFor(10);
  EXPECT_THAT(order, ElementsAre("past@0", "b@5", "posted@5", "a@10", "c@10", "timer@10"));
}

TEST(VirtualLoopRunning, ProcessPendingRunsWhatIsDueOrAdvancesOneMs) {
  VirtualLoop loop;
  std::vector<std::string> order;
  loop.post([&] {
    order.push_back("first");
    loop.post([&] { order.push_back("posted inside"); });
  });
  loop.processPending();
  EXPECT_THAT(order, ElementsAre("first", "posted inside"));
  EXPECT_EQ(loop.now(), 0);
  loop.schedule(1, [&] { order.push_back("due at 1"); });
  loop.processPending();
  EXPECT_EQ(loop.now(), 1);
  EXPECT_THAT(order, ElementsAre("first", "posted inside", "due at 1"));
}

// A pause that spins on processPending lasts its length, and a timer due meanwhile ticks inside.
TEST(VirtualLoopRunning, PauseSpinningOnProcessPendingLastsItsLength) {
  VirtualLoop loop;
  std::vector<int64_t> ticks;
  auto timer = loop.createTimer(20, true, [&] { ticks.push_back(loop.now()); });
  const int64_t start = loop.monotonicMs();
  while (loop.monotonicMs() - start < 50) loop.processPending();
  EXPECT_EQ(loop.now(), 50);
  EXPECT_THAT(ticks, ElementsAre(20, 40));
}

// A one-millisecond pause sees a tick due one millisecond later: the pause spans that instant.
TEST(VirtualLoopRunning, AOneMillisecondPauseRunsWhatFallsDueAtItsEnd) {
  VirtualLoop loop;
  std::vector<int64_t> ticks;
  auto timer = loop.createTimer(100, true, [&] { ticks.push_back(loop.now()); });
  loop.runFor(99);
  const int64_t start = loop.monotonicMs();
  while (loop.monotonicMs() - start < 1) loop.processPending();
  EXPECT_THAT(ticks, ElementsAre(100));
}

TEST(VirtualLoopRunning, RunJumpsToEachEventAndEndsWhenNothingIsLeft) {
  VirtualLoop loop;
  std::vector<int64_t> at;
  loop.schedule(5000, [&] { at.push_back(loop.now()); });
  loop.schedule(70000, [&] { at.push_back(loop.now()); });
  loop.run();
  EXPECT_THAT(at, ElementsAre(5000, 70000));
  EXPECT_EQ(loop.now(), 70000);
  EXPECT_FALSE(loop.quitRequested());
}

TEST(VirtualLoopRunning, RunUntilStopsAtTheEventThatMakesItTrueOrAtTheLimit) {
  VirtualLoop loop;
  int ticks = 0;
  auto timer = loop.createTimer(300, true, [&] { ++ticks; });
  EXPECT_TRUE(loop.runUntil([&] { return ticks == 2; }, 1000));
  EXPECT_EQ(loop.now(), 600);
  EXPECT_FALSE(loop.runUntil([&] { return ticks == 10; }, 1000));
  EXPECT_EQ(loop.now(), 1600);
  EXPECT_EQ(ticks, 5);
  EXPECT_TRUE(loop.runUntil([&] { return true; }, 1000));
  EXPECT_EQ(loop.now(), 1600);
}

TEST(VirtualLoopTimer, EnabledTimerCountSeesOnlyLiveEnabledTimers) {
  VirtualLoop loop;
  auto a = loop.createTimer(100, true, [] {});
  auto b = loop.createTimer(100, false, [] {});
  auto c = loop.createTimer(100, true, [] {});
  EXPECT_EQ(loop.enabledTimerCount(), 2);
  b->setEnabled(true);
  a->setEnabled(false);
  c.reset();
  EXPECT_EQ(loop.enabledTimerCount(), 1);
}

TEST(VirtualLoopCounter, CountsTenMillionPerVirtualSecond) {
  VirtualLoop loop;
  int64_t frequency = 0;
  ASSERT_TRUE(loop.counter().frequency(frequency));
  EXPECT_EQ(frequency, 10000000);
  const int64_t start = loop.counter().read();
  loop.runFor(1234);
  EXPECT_EQ(loop.counter().read() - start, 12340000);
}

}  // namespace
}  // namespace tikla
