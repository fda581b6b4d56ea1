#include "platform/win32/win32_loop.h"
#include "tests/loop/real_loop.h"

namespace tikla::test {

std::unique_ptr<EventLoop> MakeRealLoop() {
  return std::make_unique<Win32Loop>();
}

}  // namespace tikla::test
