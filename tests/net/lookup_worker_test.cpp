// Host lookups on threads of their own, answered through this platform's real loop.
#include "platform/lookup_worker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/net/real_network.h"

namespace tikla::test {
namespace {

// A lookup that waits until the test lets it answer.
struct Gate {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  std::atomic<bool> answered{false};
};
Gate* gGate = nullptr;

int GatedLookup(const std::string&, std::vector<SocketAddress>& addresses) {
  Gate& gate = *gGate;
  std::unique_lock lock(gate.mutex);
  gate.opened.wait(lock, [&] { return gate.open; });
  addresses = {{kLoopback, 0}};
  gate.answered = true;
  return 0;
}

int FailingLookup(const std::string&, std::vector<SocketAddress>&) {
  return wsa::kHostNotFound;
}

void Open(Gate& gate) {
  std::lock_guard lock(gate.mutex);
  gate.open = true;
  gate.opened.notify_all();
}

TEST(LookupWorkerTest, TheAnswerComesFromTheLoopsThread) {
  auto real = MakeRealNetwork();
  Gate gate;
  gGate = &gate;
  LookupWorker worker(real->loop(), GatedLookup, 10055);
  std::thread::id answeredOn;
  std::vector<SocketAddress> got;
  worker.start("any", [&](int code, std::vector<SocketAddress> addresses) {
    EXPECT_EQ(code, 0);
    got = std::move(addresses);
    answeredOn = std::this_thread::get_id();
  });
  Open(gate);
  ASSERT_TRUE(RunUntil(real->loop(), [&] { return !got.empty(); }));
  EXPECT_EQ(answeredOn, std::this_thread::get_id());
  EXPECT_EQ(got, (std::vector<SocketAddress>{{kLoopback, 0}}));

  int code = 0;
  LookupWorker failing(real->loop(), FailingLookup, 10055);
  failing.start("any", [&](int c, std::vector<SocketAddress>) { code = c; });
  ASSERT_TRUE(RunUntil(real->loop(), [&] { return code != 0; }));
  EXPECT_EQ(code, wsa::kHostNotFound);
}

// The worker goes away while its lookup hangs: nothing waits for the thread, and the answer that
// comes later reaches nobody.
TEST(LookupWorkerTest, AnAnswerAfterTheWorkerIsGoneIsDropped) {
  auto real = MakeRealNetwork();
  static Gate gate;  // the thread may outlive the test
  gGate = &gate;
  bool called = false;
  {
    LookupWorker worker(real->loop(), GatedLookup, 10055);
    worker.start("hangs", [&](int, std::vector<SocketAddress>) { called = true; });
  }
  Open(gate);
  ASSERT_TRUE(RunUntil(real->loop(), [&] { return gate.answered.load(); }));
  RunFor(real->loop(), 200);
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace tikla::test
