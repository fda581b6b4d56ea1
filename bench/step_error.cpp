// The Windows clock's step, measured without setting the clock: Win32Clock is given a setter that
// stands where SetSystemTime would be called. As it is called it reads the precise system time,
// and takes note of the time it was given; the step's own error is that time minus what the clock
// should read at that instant (the read plus the step). The same steps are made with the clock's
// precise reads (it waits for the instant at which the new time is a whole millisecond) and without
// them (no wait: the new time is rounded to the nearest millisecond), and in local time.
// What the system then takes to act on SetSystemTime is not in the figure.
//   step_error.exe [STEPS]      (default 500; run by bench/wine_timing.sh step)

#include "platform/win32/win32_clock.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using tikla::Win32Clock;

constexpr int64_t kUnixEpochTicks = 116444736000000000;  // 1970-01-01 in 100 ns units

int64_t ticksOf(const FILETIME& ft) {
  return static_cast<int64_t>((uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime);
}

using ReadTime = void(WINAPI*)(LPFILETIME);
ReadTime preciseRead = nullptr;

// What the setter saw: the system time read as it was called (100 ns units) and the time it was
// given (100 ns units, local time for SetLocalTime's).
struct Seen {
  FILETIME entry;
  SYSTEMTIME given;
  bool local;
};
Seen seen{};
int calls = 0;

BOOL record(const SYSTEMTIME& time, bool local) {
  preciseRead(&seen.entry);
  seen.given = time;
  seen.local = local;
  ++calls;
  return TRUE;
}

// The error of one step in nanoseconds: the time given minus (the time at the call + the step).
int64_t stepError(Win32Clock& clock, int64_t stepNs, bool local) {
  calls = 0;
  if (!clock.stepBy(stepNs, local) || calls != 1 || seen.local != local) {
    std::fprintf(stderr, "step_error: the step did not reach the setter once\n");
    std::exit(1);
  }
  FILETIME entry = seen.entry;
  if (local && !FileTimeToLocalFileTime(&seen.entry, &entry)) std::exit(1);
  FILETIME given{};
  if (!SystemTimeToFileTime(&seen.given, &given)) std::exit(1);
  return (ticksOf(given) - kUnixEpochTicks) * 100 - ((ticksOf(entry) - kUnixEpochTicks) * 100) -
         stepNs;
}

void pauseFor(int ms, int ticks) {
  Sleep(static_cast<DWORD>(ms));
  FILETIME now{};
  preciseRead(&now);
  const int64_t until = ticksOf(now) + ticks;
  while (ticksOf(now) < until) preciseRead(&now);
}

struct Figures {
  double median, p90, p99, max;  // microseconds
  size_t over100us;              // how many were over 0.1 ms
};

Figures figuresOf(std::vector<int64_t> errorsNs) {
  for (int64_t& e : errorsNs) e = std::llabs(e);
  std::sort(errorsNs.begin(), errorsNs.end());
  const size_t n = errorsNs.size();
  const auto at = [&](size_t i) { return static_cast<double>(errorsNs[i]) / 1000.0; };
  const double median = n % 2 ? at(n / 2) : (at(n / 2 - 1) + at(n / 2)) / 2;
  // The p-th percentile: the smallest value at or above p % of them.
  const auto percentile = [&](size_t p) { return at((n * p + 99) / 100 - 1); };
  const auto over = static_cast<size_t>(
      errorsNs.end() - std::upper_bound(errorsNs.begin(), errorsNs.end(), int64_t{100000}));
  return {median, percentile(90), percentile(99), at(n - 1), over};
}

}  // namespace

int main(int argc, char** argv) {
  const int steps = argc > 1 ? std::atoi(argv[1]) : 500;
  if (steps < 1) {
    std::fprintf(stderr, "usage: step_error.exe [STEPS]\n");
    return 2;
  }
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const FARPROC found =
      kernel != nullptr ? GetProcAddress(kernel, "GetSystemTimePreciseAsFileTime") : nullptr;
  if (found == nullptr) {
    std::fprintf(stderr, "step_error: no GetSystemTimePreciseAsFileTime here\n");
    return 1;
  }
  preciseRead = reinterpret_cast<ReadTime>(reinterpret_cast<void*>(found));

  // Steps of 0.1 ms to 5 s (evenly spread in their logarithm), both signs, with sub-millisecond
  // parts to the 100 ns; a fixed seed, so that runs make the same steps. Between them a pause of 1
  // to 5 ms, then 0 to 1 ms of the precise clock, so that each begins at its own point within the
  // millisecond (Sleep ends on the system's timer tick).
  std::mt19937_64 random(21);
  std::uniform_real_distribution<double> magnitude(5.0, 9.69897);  // log10 of 100 us .. 5 s in ns
  std::uniform_int_distribution<int> sign(0, 1), pause(1, 5), phase(0, 9999);
  std::vector<int64_t> sizes(static_cast<size_t>(steps));
  for (int64_t& s : sizes) {
    const auto ns = static_cast<int64_t>(std::pow(10.0, magnitude(random))) / 100 * 100;
    s = sign(random) ? ns : -ns;
  }

  Win32Clock precise(true, record), plain(false, record);
  if (!precise.precise()) {
    std::fprintf(stderr, "step_error: the clock does not use the precise read\n");
    return 1;
  }
  std::vector<int64_t> waited, unwaited, local;
  for (const int64_t step : sizes) {
    waited.push_back(stepError(precise, step, false));
    pauseFor(pause(random), phase(random));
    unwaited.push_back(stepError(plain, step, false));
    pauseFor(pause(random), phase(random));
    local.push_back(stepError(precise, step, true));
    pauseFor(pause(random), phase(random));
  }

  std::printf("step error |given - (time at the call + step)|, %d steps, microseconds:\n", steps);
  const auto line = [](const char* name, const Figures& f) {
    std::printf("  %-36s median %7.2f  p90 %7.2f  p99 %7.2f  max %8.2f  over 0.1 ms: %zu\n", name,
                f.median, f.p90, f.p99, f.max, f.over100us);
  };
  line("precise reads, with the wait", figuresOf(waited));
  line("without the precise read: no wait", figuresOf(unwaited));
  line("local time (SetLocalTime), the wait", figuresOf(local));
  return 0;
}
