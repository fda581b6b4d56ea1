// The poll loop's own duties: watched descriptors and signals turned into loop callbacks.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/posix/poll_loop.h"

namespace tikla {
namespace {

// A pipe closed at the end of the test.
struct Pipe {
  // On failure the test records an error and goes on with both descriptors left at -1.
  Pipe() { EXPECT_EQ(::pipe(fds.data()), 0); }
  ~Pipe() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  // The byte is never read back, so the read end stays readable for every later pass until the
  // pipe is closed.
  void put() const { ASSERT_EQ(::write(fds[1], "x", 1), 1); }
  int readEnd() const { return fds[0]; }
  std::array<int, 2> fds{-1, -1};
};

TEST(PollLoopFd, ReadableFdCallsItsCallbackWithRevents) {
  PollLoop loop;
  Pipe pipe;
  std::vector<short> seen;
  loop.watchFd(pipe.readEnd(), POLLIN, [&](short revents) { seen.push_back(revents); });
  // Nothing has been written yet, so this pass must leave the callback unrun.
  loop.processPending();
  EXPECT_TRUE(seen.empty());
  pipe.put();
  loop.processPending();
  ASSERT_EQ(seen.size(), 1u);
  // revents is a bit mask; only the POLLIN bit is checked, and other bits may be set as well.
  EXPECT_TRUE(seen[0] & POLLIN);
}

TEST(PollLoopFd, UnwatchOrNoEventsStopsTheCallbacks) {
  struct Case {
    const char* name;
    void (*stop)(PollLoop&, int fd);
  };
  // Both ways are applied after the byte is written, so the descriptor is already readable when
  // the pass polls it; watching with events 0 also swaps in a callback that does nothing.
  const Case cases[] = {
      {"unwatchFd", [](PollLoop& l, int fd) { l.unwatchFd(fd); }},
      {"events 0", [](PollLoop& l, int fd) { l.watchFd(fd, 0, [](short) {}); }},
  };
  for (const Case& c : cases) {
    PollLoop loop;
    Pipe pipe;
    int calls = 0;
    loop.watchFd(pipe.readEnd(), POLLIN, [&](short) { ++calls; });
    pipe.put();
    c.stop(loop, pipe.readEnd());
    loop.processPending();
    EXPECT_EQ(calls, 0) << c.name;
  }
}

// Two descriptors ready in one pass; whichever callback runs first unwatches the other, whose
// readiness (perhaps of a closed socket whose number was reused) must then be dropped.
TEST(PollLoopFd, FdUnwatchedByAnEarlierCallbackOfThePassIsSkipped) {
  PollLoop loop;
  Pipe first;
  Pipe second;
  int calls = 0;
  loop.watchFd(first.readEnd(), POLLIN, [&](short) {
    ++calls;
    loop.unwatchFd(second.readEnd());
  });
  loop.watchFd(second.readEnd(), POLLIN, [&](short) {
    ++calls;
    loop.unwatchFd(first.readEnd());
  });
  first.put();
  second.put();
  loop.processPending();
  // Both pipes are ready, but whichever callback runs first unwatches the other, so exactly one
  // runs; the test does not depend on which descriptor the loop serves first.
  EXPECT_EQ(calls, 1);
}

TEST(PollLoopFd, WatchingAgainReplacesTheCallback) {
  PollLoop loop;
  Pipe pipe;
  std::vector<int> calls;
  loop.watchFd(pipe.readEnd(), POLLIN, [&](short) { calls.push_back(1); });
  // Watching the same descriptor again replaces the earlier watch, so only the second callback may
  // run.
  loop.watchFd(pipe.readEnd(), POLLIN, [&](short) { calls.push_back(2); });
  pipe.put();
  loop.processPending();
  EXPECT_EQ(calls, std::vector<int>{2});
}

TEST(PollLoopFd, FdCallbackExceptionReachesTheErrorHandler) {
  PollLoop loop;
  Pipe pipe;
  int errors = 0;
  loop.setErrorHandler([&](const std::exception&) { ++errors; });
  loop.watchFd(pipe.readEnd(), POLLIN, [&](short) {
    // Unwatching first leaves no watch on the pipe, which stays readable because the byte is never
    // read.
    loop.unwatchFd(pipe.readEnd());
    throw std::runtime_error("read failed");
  });
  pipe.put();
  loop.processPending();
  // The exception reaches the handler once and does not leave processPending; had it escaped, the
  // test would end on an uncaught exception.
  EXPECT_EQ(errors, 1);
}

TEST(PollLoopSignal, SignalRunsItsCallbackFromTheLoopNotFromTheHandler) {
  PollLoop loop;
  int calls = 0;
  loop.onSignal(SIGUSR1, [&] { ++calls; });
  // raise() returns only after the handler of an unblocked signal has run in this thread, so a
  // zero count here shows the callback waits for the loop.
  ASSERT_EQ(::raise(SIGUSR1), 0);
  EXPECT_EQ(calls, 0);
  loop.processPending();
  EXPECT_EQ(calls, 1);
}

TEST(PollLoopSignal, SignalFromAnotherThreadWakesRun) {
  PollLoop loop;
  bool watchdog = false;
  bool caught = false;
  // Bounds run() to about two seconds if the signal never wakes it; the watchdog flag tells which
  // of the two quits ended the run.
  auto guard = loop.createTimer(2000, true, [&] {
    watchdog = true;
    loop.quit();
  });
  loop.onSignal(SIGUSR2, [&] {
    caught = true;
    loop.quit();
  });
  std::thread sender([] {
    // The delay gives run() time to start waiting before the signal arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ::kill(::getpid(), SIGUSR2);
  });
  loop.run();
  sender.join();
  EXPECT_TRUE(caught);
  EXPECT_FALSE(watchdog);
}

// A signal handler may only write to a volatile sig_atomic_t, and the handler is a captureless
// lambda, so the count has to live at namespace scope.
volatile sig_atomic_t gOwnHandlerCalls = 0;

TEST(PollLoopSignal, PreviousHandlerComesBackWithTheLoopGoneOrTheCallbackCleared) {
  struct Case {
    const char* name;
    bool clearCallback;  // else destroy the loop
  };
  for (const Case& c : {Case{"loop destroyed", false}, Case{"callback cleared", true}}) {
    struct sigaction own {};
    // Written as an assignment because ++ on a volatile is deprecated in C++20.
    own.sa_handler = [](int) { gOwnHandlerCalls = gOwnHandlerCalls + 1; };
    sigemptyset(&own.sa_mask);
    struct sigaction before {};
    // The handler in place before is kept in before and put back at the end of each case.
    ASSERT_EQ(::sigaction(SIGUSR1, &own, &before), 0);
    gOwnHandlerCalls = 0;
    {
      PollLoop loop;
      int calls = 0;
      loop.onSignal(SIGUSR1, [&] { ++calls; });
      if (c.clearCallback) {
        // Clearing the callback must hand the signal back to the own handler at once, so this
        // raise already counts there.
        loop.onSignal(SIGUSR1, nullptr);
        ::raise(SIGUSR1);
        loop.processPending();
        EXPECT_EQ(calls, 0) << c.name;
      }
    }
    ::raise(SIGUSR1);
    // In the cleared case the own handler counts the raise inside the block and this one, giving
    // 2; with the loop destroyed only this raise reaches it, giving 1.
    EXPECT_EQ(gOwnHandlerCalls, c.clearCallback ? 2 : 1) << c.name;
    ::sigaction(SIGUSR1, &before, nullptr);
  }
}

}  // namespace
}  // namespace tikla
