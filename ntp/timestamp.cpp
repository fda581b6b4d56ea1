#include "ntp/timestamp.h"

#include <cmath>
#include <cstdint>

#include "ntp/atoi.h"
#include "ntp/calendar.h"

namespace tikla {
namespace {

constexpr double kTwoTo32 = 4294967296.0;
constexpr int64_t kUsPerSecond = 1000000;
constexpr double kUsPerDay = 86400.0 * kUsPerSecond;
constexpr int64_t kNsPerDay = 86400 * kNsPerSecond;
// 1970-01-01 as a calendar day, and as seconds after 1900-01-01.
constexpr int64_t kUnixDay = 25569;
constexpr int64_t kNtpToUnixSeconds = 2208988800;

int64_t FloorDivide(int64_t value, int64_t by) {
  const int64_t quotient = value / by;
  return quotient * by > value ? quotient - 1 : quotient;
}

}  // namespace

NtpTimestampBytes EncodeNtpTimestamp(double calendar) {
  NtpTimestampBytes bytes{};
  if (!std::isfinite(calendar)) return bytes;
  // The reading is taken to the nearest microsecond before the fraction is cut to 24 bits: a
  // calendar double of today is only within 0.3 us of the reading it stands for, so 00:00:00.001
  // would otherwise encode as 00 41 90 instead of 00 41 89. Readings of whole microseconds come
  // back exactly until 2079-06-05 (day 65536), where the double's step doubles; after that they
  // are within a microsecond.
  const double day = std::floor(calendar);
  const auto usOfDay = static_cast<int64_t>(std::llround((calendar - day) * kUsPerDay));
  // Days since 1900 modulo 2^32, in floating point where every step is exact for a whole number,
  // so the result lies in [0, 2^32) and no conversion overflows, however far the reading.
  const double days = day - 2.0;
  const auto wrappedDays = static_cast<uint64_t>(days - kTwoTo32 * std::floor(days / kTwoTo32));
  const uint64_t seconds = wrappedDays * 86400 + static_cast<uint64_t>(usOfDay / kUsPerSecond);
  const uint64_t fraction =
      static_cast<uint64_t>(usOfDay % kUsPerSecond) * (1u << 24) / kUsPerSecond;
  WriteBigEndian32(static_cast<uint32_t>(seconds), bytes.data());  // modulo 2^32
  WriteBigEndian32(static_cast<uint32_t>(fraction << 8), bytes.data() + 4);
  return bytes;
}

double DecodeNtpTimestamp(const uint8_t* seconds4, const uint8_t* fraction4) {
  const uint32_t seconds = ReadBigEndian32(seconds4);
  const uint32_t fraction = ReadBigEndian32(fraction4);
  double sinceEpoch = static_cast<double>(seconds) + static_cast<double>(fraction) / kTwoTo32;
  if ((seconds & 0x80000000u) == 0) sinceEpoch += kTwoTo32;  // era 1, from 2036-02-07 06:28:16
  return 2.0 + sinceEpoch / kSecondsPerDay;
}

int64_t DecodeNtpTimestampNs(const uint8_t* seconds4, const uint8_t* fraction4) {
  const uint32_t seconds = ReadBigEndian32(seconds4);
  const uint32_t fraction = ReadBigEndian32(fraction4);
  int64_t sinceEpoch = seconds;
  if ((seconds & 0x80000000u) == 0) sinceEpoch += int64_t{1} << 32;  // era 1
  const auto nanoseconds =
      static_cast<int64_t>((uint64_t{fraction} * kNsPerSecond + (uint64_t{1} << 31)) >> 32);
  return (sinceEpoch - kNtpToUnixSeconds) * kNsPerSecond + nanoseconds;
}

NtpTimestampBytes EncodeNtpTimestampNs(int64_t ns) {
  const int64_t seconds = FloorDivide(ns, kNsPerSecond);
  const auto part = static_cast<uint64_t>(ns - seconds * kNsPerSecond);
  // Under 2^32 even for the last nanosecond of a second (0xFFFFFFFC).
  const uint64_t fraction = ((part << 32) + kNsPerSecond / 2) / kNsPerSecond;
  const auto ntpSeconds = static_cast<uint64_t>(seconds + kNtpToUnixSeconds);
  NtpTimestampBytes bytes{};
  WriteBigEndian32(static_cast<uint32_t>(ntpSeconds), bytes.data());  // modulo 2^32
  WriteBigEndian32(static_cast<uint32_t>(fraction), bytes.data() + 4);
  return bytes;
}

double CalendarFromNs(int64_t ns) {
  // Whole days and the nanoseconds of the day apart, so that the day's part keeps its precision.
  const int64_t days = FloorDivide(ns, kNsPerDay);
  const int64_t ofDay = ns - days * kNsPerDay;
  return static_cast<double>(days + kUnixDay) + static_cast<double>(ofDay) / kNsPerDay;
}

int64_t NsFromCalendar(double calendar) {
  if (!std::isfinite(calendar)) return 0;
  const double day = std::floor(calendar);
  const auto usOfDay = static_cast<int64_t>(std::llround((calendar - day) * kUsPerDay));
  return (static_cast<int64_t>(day) - kUnixDay) * kNsPerDay + usOfDay * 1000;
}

int64_t WholeMillisecondNs(int64_t ns) {
  return FloorDivide(ns, kNsPerMs) * kNsPerMs;
}

}  // namespace tikla
