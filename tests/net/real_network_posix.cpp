/*
 * Supplies RealNetwork on POSIX, pairing a PollLoop with PosixSockets built on that loop.
 */
#include "platform/posix/poll_loop.h"
#include "platform/posix/posix_sockets.h"
#include "tests/net/real_network.h"

namespace tikla::test {
namespace {

class PosixNetwork final : public RealNetwork {
 public:
  EventLoop& loop() override { return loop_; }
  SocketApi& api() override { return api_; }

 private:
  PollLoop loop_;
  // Declared after loop_, so the loop is already built when the sockets take it.
  PosixSockets api_{loop_};
};

}  // namespace

std::unique_ptr<RealNetwork> MakeRealNetwork() {
  return std::make_unique<PosixNetwork>();
}

}  // namespace tikla::test
