#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_locale.h"
#include "platform/win32/win32_loop.h"
#include "tests/loop/real_platform.h"

namespace tikla::test {

// Windows counts window timers in ticks of the system timer (15.6 ms): one falls due when the
// tick count says so, which may be up to a tick before its period has passed on the performance
// counter.
const int64_t kRealTimerEarlyMs = 16;

std::unique_ptr<EventLoop> MakeRealLoop() {
  return std::make_unique<Win32Loop>();
}
std::unique_ptr<Clock> MakeRealClock() {
  return std::make_unique<Win32Clock>();
}
std::unique_ptr<Counter> MakeRealCounter() {
  return std::make_unique<Win32Counter>();
}
std::unique_ptr<Locale> MakeRealLocale() {
  return std::make_unique<Win32Locale>();
}

}  // namespace tikla::test
