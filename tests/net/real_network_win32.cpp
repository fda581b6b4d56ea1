/*
 * Supplies RealNetwork on Windows, pairing a Win32Loop with Win32Sockets built on that loop.
 */
#include "platform/win32/win32_loop.h"
#include "platform/win32/win32_sockets.h"
#include "tests/net/real_network.h"

namespace tikla::test {
namespace {

class Win32Network final : public RealNetwork {
 public:
  EventLoop& loop() override { return loop_; }
  SocketApi& api() override { return api_; }

 private:
  Win32Loop loop_;
  // Declared after loop_, so the loop is already built when the sockets take it.
  Win32Sockets api_{loop_};
};

}  // namespace

std::unique_ptr<RealNetwork> MakeRealNetwork() {
  return std::make_unique<Win32Network>();
}

}  // namespace tikla::test
