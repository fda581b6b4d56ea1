#include "platform/posix/poll_loop.h"
#include "tests/loop/real_loop.h"

namespace tikla::test {

std::unique_ptr<EventLoop> MakeRealLoop() {
  return std::make_unique<PollLoop>();
}

}  // namespace tikla::test
