#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/event_loop.h"
#include "platform/socket_api.h"

namespace tikla {

// Host lookups off the loop's thread, for the real socket layers: each lookup runs the system's
// blocking lookup on a thread of its own and posts the answer to the loop. Nothing ever waits for
// such a thread: a lookup that hangs (a DNS server that never answers) neither holds up the loop
// nor the end of the program. Once the worker is destroyed, answers that come later are dropped.
class LookupWorker {
 public:
  // The system's lookup: thread-safe, no state of its caller.
  using Lookup = int (*)(const std::string& name, std::vector<SocketAddress>& addresses);

  LookupWorker(EventLoop& loop, Lookup lookup, int noThreadCode)
      : shared_(std::make_shared<Shared>()), lookup_(lookup), noThreadCode_(noThreadCode) {
    shared_->loop = &loop;
  }

  ~LookupWorker() {
    std::lock_guard lock(shared_->mutex);
    shared_->loop = nullptr;
  }

  LookupWorker(const LookupWorker&) = delete;
  LookupWorker& operator=(const LookupWorker&) = delete;

  void start(const std::string& name, SocketApi::LookupDone done) {
    auto task = [shared = shared_, lookup = lookup_, name, done]() mutable {
      std::vector<SocketAddress> addresses;
      const int code = lookup(name, addresses);
      std::lock_guard lock(shared->mutex);
      if (shared->loop == nullptr) return;  // nobody waits for it any more
      shared->loop->post(
          [done = std::move(done), code, addresses = std::move(addresses)]() mutable {
            done(code, std::move(addresses));
          });
    };
    try {
      std::thread(std::move(task)).detach();
    } catch (const std::system_error&) {
      // No thread to be had: the lookup fails as if the system had no resources for it.
      std::lock_guard lock(shared_->mutex);
      shared_->loop->post([done = std::move(done), code = noThreadCode_] { done(code, {}); });
    }
  }

 private:
  struct Shared {
    std::mutex mutex;
    EventLoop* loop = nullptr;
  };

  std::shared_ptr<Shared> shared_;
  Lookup lookup_;
  int noThreadCode_;
};

}  // namespace tikla
