// What only the target's real loop has: other threads and the real monotonic clock.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/loop/real_platform.h"

namespace tikla {
namespace {

TEST(RealLoop, PostFromAnotherThreadWakesRun) {
  auto loop = test::MakeRealLoop();
  bool watchdog = false;
  bool posted = false;
  // A two-second watchdog ends run() if the post never wakes it; the flag tells which quit
  // happened.
  auto guard = loop->createTimer(2000, true, [&] {
    watchdog = true;
    loop->quit();
  });
  std::thread poster([&] {
    // The delay lets run() start waiting before the post arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    loop->post([&] {
      posted = true;
      loop->quit();
    });
  });
  loop->run();
  poster.join();
  EXPECT_TRUE(posted);
  EXPECT_FALSE(watchdog);
}

// A pause sleeping in waitAndProcess wakes for a call posted by another thread.
TEST(RealLoop, PostFromAnotherThreadWakesAWait) {
  auto loop = test::MakeRealLoop();
  bool posted = false;
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    loop->post([&] { posted = true; });
  });
  const int64_t start = loop->monotonicMs();
  // Each round waits at most the time left of a 5000 ms budget and repeats if a wait returns
  // before the posted call ran.
  for (int64_t e; !posted && (e = loop->monotonicMs() - start) < 5000;) {
    loop->waitAndProcess(5000 - e);
  }
  poster.join();
  EXPECT_TRUE(posted);
  // Ending under the budget shows the wait woke for the post, not for its timeout.
  EXPECT_LT(loop->monotonicMs() - start, 5000);
}

TEST(RealLoop, MonotonicMsKeepsPaceWithTheSteadyClock) {
  auto loop = test::MakeRealLoop();
  const auto steadyStart = std::chrono::steady_clock::now();
  const int64_t start = loop->monotonicMs();
  while (std::chrono::steady_clock::now() - steadyStart < std::chrono::milliseconds(100)) {
    EXPECT_GE(loop->monotonicMs(), start);
  }
  const int64_t elapsed = loop->monotonicMs() - start;
  // 95 to 150 ms for 100 steady ms allows for whole-millisecond rounding and late scheduling.
  EXPECT_GE(elapsed, 95);
  EXPECT_LE(elapsed, 150);
}

}  // namespace
}  // namespace tikla
