#include "platform/posix/poll_loop.h"
#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_locale.h"
#include "tests/loop/real_platform.h"

namespace tikla::test {

// poll() waits at least its timeout; the allowance covers the loop's rounding to whole
// milliseconds with room to spare.
const int64_t kRealTimerEarlyMs = 10;

std::unique_ptr<EventLoop> MakeRealLoop() {
  return std::make_unique<PollLoop>();
}
std::unique_ptr<Clock> MakeRealClock() {
  return std::make_unique<PosixClock>();
}
std::unique_ptr<Counter> MakeRealCounter() {
  return std::make_unique<PosixCounter>();
}
std::unique_ptr<Locale> MakeRealLocale() {
  return std::make_unique<PosixLocale>();
}

}  // namespace tikla::test
