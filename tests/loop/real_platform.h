#pragma once

#include <cstdint>
#include <memory>

#include "platform/clock.h"
#include "platform/event_loop.h"
#include "platform/locale.h"

namespace tikla::test {

// The seams of the target being tested: PollLoop, PosixClock ... on Linux, Win32Loop, Win32Clock
// ... on Windows.
std::unique_ptr<EventLoop> MakeRealLoop();
std::unique_ptr<Clock> MakeRealClock();
std::unique_ptr<Counter> MakeRealCounter();
std::unique_ptr<Locale> MakeRealLocale();

// How much sooner than its period, measured on the loop's clock, a timer of the real loop may
// tick.
extern const int64_t kRealTimerEarlyMs;

}  // namespace tikla::test
