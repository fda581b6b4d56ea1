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
  // Disabling and enabling restarts the period from the current time, so a re-arm at 500 moves the
  // first tick from 999 to 1499.
  const auto reArm = [](Timer& t) {
    t.setEnabled(false);
    t.setInterval(999);
    t.setEnabled(true);
  };
  // setInterval restarts the period even with the same value (999 at 500 gives 1499), while
  // enabling an already enabled timer changes nothing. At 999 the action runs before the tick, so
  // a re-arm there pushes the tick to 1998 and disabling or destroying skips it.
  const Case cases[] = {
      {"left alone", 500, [](Timer&) {}, {999, 1998, 2997}},
      {"re-armed at 500", 500, reArm, {1499, 2498}},
      {"re-armed at the millisecond it is due", 999, reArm, {1998, 2997}},
      {"new interval 400 at 500",
       500,
       [](Timer& t) { t.setInterval(400); },
       {900, 1300, 1700, 2100, 2500, 2900}},
      {"the interval it has at 500", 500, [](Timer& t) { t.setInterval(999); }, {1499, 2498}},
      {"enabled again at 500", 500, [](Timer& t) { t.setEnabled(true); }, {999, 1998, 2997}},
      {"disabled at 500", 500, [](Timer& t) { t.setEnabled(false); }, {}},
      {"disabled at the millisecond it is due", 999, [](Timer& t) { t.setEnabled(false); }, {}},
      {"destroyed at the millisecond it is due", 999, nullptr, {}},
  };
  for (const Case& c : cases) {
    VirtualLoop loop;
    std::vector<int64_t> ticks;
    std::unique_ptr<Timer> timer;
    // Scheduled before the timer exists so that at the same millisecond it runs ahead of the tick;
    // timer is captured by reference and set below before the loop runs.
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
    // runFor ends at exactly 3000 although nothing is due then.
    EXPECT_EQ(loop.now(), 3000) << c.name;
  }
}

TEST(VirtualLoopTimer, AnHourOfA100MsTimerRunsAtOnce) {
  VirtualLoop loop;
  int ticks = 0;
  auto timer = loop.createTimer(100, true, [&] { ++ticks; });
  // 3600000 ms / 100 = 36000 ticks, all in virtual time with no real waiting.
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
  // A time already past runs at 0, ahead of everything else, though it was scheduled last.
  loop.schedule(-3, [&] { order.push_back("past@0"); });
  loop.runFor(10);
  // The post made at 5 runs at 5, before any event at 10; at 10 the two scheduled calls come
  // before the tick because they were scheduled before the timer was created.
  EXPECT_THAT(order, ElementsAre("past@0", "b@5", "posted@5", "a@10", "c@10", "timer@10"));
}

TEST(VirtualLoopRunning, ProcessPendingRunsWhatIsDueOrAdvancesOneMs) {
  VirtualLoop loop;
  std::vector<std::string> order;
  loop.post([&] {
    order.push_back("first");
    loop.post([&] { order.push_back("posted inside"); });
  });
  // Posts made during the pass run in the same pass, and the clock stays at 0 since something was
  // due.
  loop.processPending();
  EXPECT_THAT(order, ElementsAre("first", "posted inside"));
  EXPECT_EQ(loop.now(), 0);
  loop.schedule(1, [&] { order.push_back("due at 1"); });
  // With nothing due at 0, the pass advances the clock exactly one millisecond and runs what falls
  // due there.
  loop.processPending();
  EXPECT_EQ(loop.now(), 1);
  EXPECT_THAT(order, ElementsAre("first", "posted inside", "due at 1"));
}

TEST(VirtualLoopRunning, WaitAndProcessJumpsToTheEarlierOfTheNextEventAndTheDeadline) {
  struct Case {
    const char* name;
    std::vector<int64_t> events;
    int64_t maxWaitMs;
    int64_t nowAfter;
    std::vector<int64_t> ran;
  };
  // The clock moves to the first event at or before the deadline, else to the deadline, and only
  // events at that millisecond run: 20 runs but 30 does not, and with {0, 10} only 0 runs. A zero
  // wait runs nothing not already due.
  const Case cases[] = {
      {"nothing scheduled", {}, 50, 50, {}},
      {"an event before the deadline", {20, 30}, 50, 20, {20}},
      {"two events at the same millisecond", {20, 20}, 50, 20, {20, 20}},
      {"an event at the deadline", {50}, 50, 50, {50}},
      {"an event after the deadline", {80}, 50, 50, {}},
      {"an event due now", {0, 10}, 50, 0, {0}},
      {"no wait at all", {10}, 0, 0, {}},
  };
  for (const Case& c : cases) {
    VirtualLoop loop;
    std::vector<int64_t> ran;
    for (int64_t at : c.events) loop.schedule(at, [&] { ran.push_back(loop.now()); });
    loop.waitAndProcess(c.maxWaitMs);
    EXPECT_EQ(loop.now(), c.nowAfter) << c.name;
    EXPECT_THAT(ran, ElementsAreArray(c.ran)) << c.name;
  }
}

// A pause that sleeps (waitAndProcess with the time left) and one that spins on processPending
// are the same on virtual time: the pause lasts its length, and what falls due within it, its last
// millisecond included, runs inside it at its own time.
TEST(VirtualLoopRunning, PausesThatSleepOrSpinSeeTheSameEvents) {
  using Pause = std::function<void(VirtualLoop&, int64_t)>;
  const Pause spin = [](VirtualLoop& loop, int64_t ms) {
    // processPending runs what is due or advances one millisecond, so the spin ends at exactly
    // start plus ms.
    const int64_t start = loop.monotonicMs();
    while (loop.monotonicMs() - start < ms) loop.processPending();
  };
  const Pause sleep = [](VirtualLoop& loop, int64_t ms) {
    const int64_t start = loop.monotonicMs();
    // elapsed is recomputed each round because a wait may stop early at an event.
    for (int64_t elapsed; (elapsed = loop.monotonicMs() - start) < ms;) {
      loop.waitAndProcess(ms - elapsed);
    }
  };
  struct Case {
    const char* name;
    uint32_t period;
    int64_t startAt;
    int64_t pauseMs;
    std::vector<int64_t> ticks;
  };
  // A tick in the pause's last millisecond counts as inside it: 99 + 1 reaches the tick at 100,
  // and a 50 ms pause with a 25 ms timer sees the tick at 50.
  const Case cases[] = {
      {"50 ms pause, 20 ms timer", 20, 0, 50, {20, 40}},
      {"1 ms pause before a tick", 100, 99, 1, {100}},
      {"pause ending on a tick", 25, 0, 50, {25, 50}},
      {"pause with nothing due", 1000, 0, 50, {}},
  };
  for (const Case& c : cases) {
    for (const auto& [how, pause] : {std::pair{"spin", spin}, std::pair{"sleep", sleep}}) {
      VirtualLoop loop;
      std::vector<int64_t> ticks;
      auto timer = loop.createTimer(c.period, true, [&] { ticks.push_back(loop.now()); });
      loop.runFor(c.startAt);
      pause(loop, c.pauseMs);
      EXPECT_EQ(loop.now(), c.startAt + c.pauseMs) << c.name << ", " << how;
      EXPECT_THAT(ticks, ElementsAreArray(c.ticks)) << c.name << ", " << how;
    }
  }
}

// run() jumps straight to 5000 and 70000 and returns once nothing is scheduled, without quit
// having been asked.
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
  // Ticks at 300 and 600 make the predicate true, so the run stops at 600.
  EXPECT_TRUE(loop.runUntil([&] { return ticks == 2; }, 1000));
  EXPECT_EQ(loop.now(), 600);
  // The limit counts from now: 600 + 1000 = 1600, with ticks at 900, 1200 and 1500 bringing the
  // count to 5.
  EXPECT_FALSE(loop.runUntil([&] { return ticks == 10; }, 1000));
  EXPECT_EQ(loop.now(), 1600);
  EXPECT_EQ(ticks, 5);
  // A predicate already true returns at once without moving the clock.
  EXPECT_TRUE(loop.runUntil([&] { return true; }, 1000));
  EXPECT_EQ(loop.now(), 1600);
}

TEST(VirtualLoopTimer, EnabledTimerCountSeesOnlyLiveEnabledTimers) {
  VirtualLoop loop;
  auto a = loop.createTimer(100, true, [] {});
  auto b = loop.createTimer(100, false, [] {});
  auto c = loop.createTimer(100, true, [] {});
  // b was created disabled, so only a and c count.
  EXPECT_EQ(loop.enabledTimerCount(), 2);
  b->setEnabled(true);
  a->setEnabled(false);
  c.reset();
  // After enabling b, disabling a and destroying c, only b is left.
  EXPECT_EQ(loop.enabledTimerCount(), 1);
}

TEST(VirtualLoopRunning, EventsRunCountsEveryTickAndCall) {
  VirtualLoop loop;
  auto timer = loop.createTimer(100, true, [] {});
  loop.post([] {});
  loop.schedule(150, [] {});
  loop.runFor(1000);
  // Ten ticks in 1000 ms plus the post and the scheduled call make 12.
  EXPECT_EQ(loop.eventsRun(), 12);
}

TEST(VirtualLoopCounter, CountsTenMillionPerVirtualSecond) {
  VirtualLoop loop;
  int64_t frequency = 0;
  ASSERT_TRUE(loop.counter().frequency(frequency));
  EXPECT_EQ(frequency, 10000000);
  const int64_t start = loop.counter().read();
  loop.runFor(1234);
  // 1234 ms at 10000 counts per millisecond gives 12340000.
  EXPECT_EQ(loop.counter().read() - start, 12340000);
}

}  // namespace
}  // namespace tikla
