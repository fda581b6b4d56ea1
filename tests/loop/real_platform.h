#pragma once

#include <memory>

#include "platform/event_loop.h"

namespace tikla::test {

// The event loop of the target being tested: PollLoop on Linux, Win32Loop on Windows.
std::unique_ptr<EventLoop> MakeRealLoop();

}  // namespace tikla::test
