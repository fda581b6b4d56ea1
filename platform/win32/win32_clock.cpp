#include "platform/win32/win32_clock.h"

#include "platform/win32/win32_support.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace tikla {

namespace {

WORD toWord(int value) {
  return value < 0 || value > 0xFFFF ? 0xFFFF : static_cast<WORD>(value);
}

// SYSTEMTIME's fields, both ways: the clock's dates and the time-zone rule's share them (the clock
// leaves the day of the week to the system).
ZoneDate fromSystemTime(const SYSTEMTIME& st) {
  return ZoneDate{st.wYear, st.wMonth,  st.wDayOfWeek, st.wDay,
                  st.wHour, st.wMinute, st.wSecond,    st.wMilliseconds};
}

SYSTEMTIME fillSystemTime(const ZoneDate& d) {
  SYSTEMTIME st{};
  st.wYear = toWord(d.year);
  st.wMonth = toWord(d.month);
  st.wDayOfWeek = toWord(d.dayOfWeek);
  st.wDay = toWord(d.day);
  st.wHour = toWord(d.hour);
  st.wMinute = toWord(d.minute);
  st.wSecond = toWord(d.second);
  st.wMilliseconds = toWord(d.millisecond);
  return st;
}

std::u16string fromName(const WCHAR* name, size_t capacity) {
  const WCHAR* end = std::find(name, name + capacity, L'\0');
  return std::u16string(name, end);
}

template <size_t N>
void toName(const std::u16string& name, WCHAR (&out)[N]) {
  const size_t length = std::min(name.size(), N - 1);  // the system keeps 31 characters
  std::copy_n(name.begin(), length, out);
  out[length] = L'\0';
}

// Enables SE_TIME_ZONE_NAME for its lifetime, then puts the token back as it was.
class TimeZonePrivilege {
 public:
  TimeZonePrivilege() {
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY,
                          token_.out())) {
      return;
    }
    TOKEN_PRIVILEGES wanted{};
    wanted.PrivilegeCount = 1;
    wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!LookupPrivilegeValueW(nullptr, L"SeTimeZonePrivilege", &wanted.Privileges[0].Luid)) {
      return;
    }
    DWORD size = 0;
    adjusted_ =
        AdjustTokenPrivileges(token_.get(), FALSE, &wanted, sizeof previous_, &previous_, &size) &&
        GetLastError() == ERROR_SUCCESS;
  }
  ~TimeZonePrivilege() {
    if (adjusted_) AdjustTokenPrivileges(token_.get(), FALSE, &previous_, 0, nullptr, nullptr);
  }
  TimeZonePrivilege(const TimeZonePrivilege&) = delete;
  TimeZonePrivilege& operator=(const TimeZonePrivilege&) = delete;

 private:
  win32::UniqueHandle token_;
  TOKEN_PRIVILEGES previous_{};
  bool adjusted_ = false;
};

}  // namespace

SYSTEMTIME win32::toSystemTime(const DateTime& t) {
  return fillSystemTime(ZoneDate{.year = t.year,
                                 .month = t.month,
                                 .day = t.day,
                                 .hour = t.hour,
                                 .minute = t.minute,
                                 .second = t.second,
                                 .millisecond = t.millisecond});
}

namespace {
DateTime toDateTime(const SYSTEMTIME& st) {
  const ZoneDate d = fromSystemTime(st);
  return DateTime{d.year, d.month, d.day, d.hour, d.minute, d.second, d.millisecond};
}
}  // namespace

namespace {

constexpr int64_t kTicksPerMs = 10000;  // 100 ns units
// 1970-01-01 in 100 ns units since 1601-01-01.
constexpr int64_t kUnixEpochTicks = 116444736000000000;

int64_t ticksOf(const FILETIME& ft) {
  return static_cast<int64_t>((uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime);
}

FILETIME fileTimeOf(int64_t ticks) {
  const auto value = static_cast<uint64_t>(ticks);
  return FILETIME{static_cast<DWORD>(value & 0xFFFFFFFFu), static_cast<DWORD>(value >> 32)};
}

int64_t nsOfTicks(int64_t ticks) {
  return (ticks - kUnixEpochTicks) * 100;
}

}  // namespace

int64_t win32::WholeMillisecondFrom(int64_t now, int64_t step) {
  const int64_t intoMs = ((now + step) % kTicksPerMs + kTicksPerMs) % kTicksPerMs;
  return intoMs == 0 ? now : now + (kTicksPerMs - intoMs);
}

int64_t win32::NearestMillisecond(int64_t ticks) {
  const int64_t half = kTicksPerMs / 2;
  const int64_t below = ticks + half;
  const int64_t floor = (below >= 0 ? below : below - kTicksPerMs + 1) / kTicksPerMs;
  return floor * kTicksPerMs;
}

BOOL win32::SetSystemClock(const SYSTEMTIME& time, bool local) {
  return local ? SetLocalTime(&time) : SetSystemTime(&time);
}

Win32Clock::Win32Clock() : Win32Clock(true) {}

Win32Clock::Win32Clock(bool precise) : Win32Clock(precise, &win32::SetSystemClock) {}

Win32Clock::Win32Clock(bool precise, SetTime setTime) : setTime_(std::move(setTime)) {
  using Read = void(WINAPI*)(LPFILETIME);
  Read read = &GetSystemTimeAsFileTime;
  const HMODULE kernel = precise ? GetModuleHandleW(L"kernel32.dll") : nullptr;
  const FARPROC found =
      kernel != nullptr ? GetProcAddress(kernel, "GetSystemTimePreciseAsFileTime") : nullptr;
  if (found != nullptr) {
    read = reinterpret_cast<Read>(reinterpret_cast<void*>(found));
    precise_ = true;
  }
  read_ = [read] {
    FILETIME ft{};
    read(&ft);
    return ticksOf(ft);
  };
}

Win32Clock::Win32Clock(ReadTime read, SetTime setTime)
    : precise_(true), read_(std::move(read)), setTime_(std::move(setTime)) {}

int64_t Win32Clock::fileTimeNow() {
  return read_();
}

int64_t Win32Clock::utcNowNs() {
  return nsOfTicks(fileTimeNow());
}

int64_t Win32Clock::localNowNs() {
  const FILETIME utc = fileTimeOf(fileTimeNow());
  FILETIME local{};
  if (!FileTimeToLocalFileTime(&utc, &local)) return nsOfTicks(ticksOf(utc));
  return nsOfTicks(ticksOf(local));
}

namespace {

// How far past the instant a step waits for the read that reaches it may be (100 ns units): a
// thread held up longer (a busy machine) waits for the next instant instead, as the time set would
// be behind by as much.
constexpr int64_t kOnTimeTicks = 100;
// The longest a step waits, in milliseconds of the counter (should the clock be stepped meanwhile).
constexpr int64_t kLongestWaitMs = 10;

// The fields SetSystemTime (SetLocalTime when `local`) takes for the UTC time `ticks`.
bool systemTimeOf(int64_t ticks, bool local, SYSTEMTIME& st) {
  FILETIME time = fileTimeOf(ticks);
  if (local) {
    const FILETIME utc = time;
    if (!FileTimeToLocalFileTime(&utc, &time)) return false;
  }
  return FileTimeToSystemTime(&time, &st) != FALSE;
}

}  // namespace

bool Win32Clock::stepBy(int64_t ns, bool local) {
  // The step moves UTC and local time alike (they differ by whole minutes, so the wait below
  // serves both); local time is set with SetLocalTime, as the system converts it.
  const int64_t step = (ns >= 0 ? ns + 50 : ns - 50) / 100;
  int64_t now = fileTimeNow();
  SYSTEMTIME st{};
  if (!precise_) {
    if (!systemTimeOf(win32::NearestMillisecond(now + step), local, st)) return setResult(FALSE);
    return setResult(setTime_(st, local));
  }
  // The new time for the instant waited for is made ready before it, so that the call follows the
  // read that reaches that instant at once.
  int64_t until = win32::WholeMillisecondFrom(now, step);
  if (!systemTimeOf(until + step, local, st)) return setResult(FALSE);
  LARGE_INTEGER start{}, frequency{}, count{};
  QueryPerformanceCounter(&start);
  QueryPerformanceFrequency(&frequency);
  for (;;) {
    QueryPerformanceCounter(&count);
    now = fileTimeNow();  // after the counter: the time is fresh when the wait gives up
    if (now >= until && now - until <= kOnTimeTicks) break;
    if ((count.QuadPart - start.QuadPart) * 1000 > kLongestWaitMs * frequency.QuadPart) {
      // The nearest whole millisecond, as without precise reads.
      if (!systemTimeOf(win32::NearestMillisecond(now + step), local, st)) return setResult(FALSE);
      break;
    }
    if (now > until) {
      until = win32::WholeMillisecondFrom(now, step);
      if (!systemTimeOf(until + step, local, st)) return setResult(FALSE);
    }
  }
  return setResult(setTime_(st, local));
}

DateTime Win32Clock::utcNow() {
  // From the same read as utcNowNs: GetSystemTime would lag by up to a timer tick.
  const FILETIME now = fileTimeOf(fileTimeNow());
  SYSTEMTIME st{};
  if (!FileTimeToSystemTime(&now, &st)) GetSystemTime(&st);
  return toDateTime(st);
}

DateTime Win32Clock::localNow() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return toDateTime(st);
}

bool Win32Clock::setResult(BOOL ok) {
  if (ok) return true;
  const DWORD code = GetLastError();
  lastSetError_ = {static_cast<int>(code), win32::errorMessage(code)};
  return false;
}

bool Win32Clock::setUtc(const DateTime& t) {
  return setResult(setTime_(win32::toSystemTime(t), false));
}

bool Win32Clock::setLocal(const DateTime& t) {
  return setResult(setTime_(win32::toSystemTime(t), true));
}

TimeZoneRule Win32Clock::timeZone() {
  TIME_ZONE_INFORMATION tzi{};
  if (GetTimeZoneInformation(&tzi) == TIME_ZONE_ID_INVALID) return TimeZoneRule{};
  TimeZoneRule rule;
  rule.bias = tzi.Bias;
  rule.standardName = fromName(tzi.StandardName, std::size(tzi.StandardName));
  rule.standardDate = fromSystemTime(tzi.StandardDate);
  rule.standardBias = tzi.StandardBias;
  rule.daylightName = fromName(tzi.DaylightName, std::size(tzi.DaylightName));
  rule.daylightDate = fromSystemTime(tzi.DaylightDate);
  rule.daylightBias = tzi.DaylightBias;
  return rule;
}

bool Win32Clock::setTimeZone(const TimeZoneRule& rule) {
  TIME_ZONE_INFORMATION tzi{};
  tzi.Bias = rule.bias;
  toName(rule.standardName, tzi.StandardName);
  tzi.StandardDate = fillSystemTime(rule.standardDate);
  tzi.StandardBias = rule.standardBias;
  toName(rule.daylightName, tzi.DaylightName);
  tzi.DaylightDate = fillSystemTime(rule.daylightDate);
  tzi.DaylightBias = rule.daylightBias;
  TimeZonePrivilege privilege;
  return SetTimeZoneInformation(&tzi) != 0;
}

Win32Counter::Win32Counter() : Win32Counter(true) {}

Win32Counter::Win32Counter(bool highResolution) {
  LARGE_INTEGER f;
  if (highResolution && QueryPerformanceFrequency(&f) && f.QuadPart > 0) frequency_ = f.QuadPart;
}

bool Win32Counter::frequency(int64_t& countsPerSecond) {
  if (frequency_ <= 0) return false;
  countsPerSecond = frequency_;
  return true;
}

int64_t Win32Counter::read() {
  LARGE_INTEGER c;
  if (frequency_ > 0 && QueryPerformanceCounter(&c)) return c.QuadPart;
  return static_cast<int64_t>(GetTickCount64());
}

}  // namespace tikla
