#include "ntp/timestamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/format.h"
#include "ntp/calendar.h"
#include "test_util.h"

namespace tikla {
namespace {

using test::FromHex;
using test::Hex;

struct EncodeCase {
  DateTime time;
  const char* bytes;
};

const EncodeCase kEncodeCases[] = {
    {{2000, 1, 1, 0, 0, 0, 0}, "BC 17 C2 00 00 00 00 00"},
    {{2000, 1, 1, 0, 0, 0, 500}, "BC 17 C2 00 80 00 00 00"},
    {{2000, 1, 1, 0, 0, 0, 1}, "BC 17 C2 00 00 41 89 00"},
    {{2000, 1, 1, 0, 0, 0, 999}, "BC 17 C2 00 FF BE 76 00"},
    {{1900, 1, 1, 0, 0, 0, 0}, "00 00 00 00 00 00 00 00"},
    // Era 1: from 2036-02-07 06:28:16 the seconds wrap to small values.
    {{2036, 2, 7, 6, 28, 16, 0}, "00 00 00 00 00 00 00 00"},
    {{2036, 2, 7, 6, 28, 15, 0}, "FF FF FF FF 00 00 00 00"},
    {{2036, 2, 7, 6, 28, 17, 0}, "00 00 00 01 00 00 00 00"},
    // The ends of the span that decodes back to itself.
    {{1968, 1, 20, 3, 14, 8, 0}, "80 00 00 00 00 00 00 00"},
    {{2104, 2, 26, 9, 42, 23, 0}, "7F FF FF FF 00 00 00 00"},
    // Outside it the seconds still wrap modulo 2^32.
    {{1968, 1, 20, 3, 14, 7, 0}, "7F FF FF FF 00 00 00 00"},
    {{2104, 2, 26, 9, 42, 24, 0}, "80 00 00 00 00 00 00 00"},
    {{1899, 12, 30, 0, 0, 0, 0}, "FF FD 5D 00 00 00 00 00"},
    {{1, 1, 1, 0, 0, 0, 0}, "0C 18 87 80 00 00 00 00"},
};

TEST(NtpTimestamp, Encodes) {
  for (const auto& c : kEncodeCases) {
    SCOPED_TRACE(::testing::PrintToString(c.time));
    EXPECT_EQ(Hex(EncodeNtpTimestamp(CalendarFromDateTime(c.time))), c.bytes);
  }
}

TEST(NtpTimestamp, NonFiniteOrHugeReadingsEncodeWithoutOverflow) {
  const double kInf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(Hex(EncodeNtpTimestamp(std::nan(""))), "00 00 00 00 00 00 00 00");
  EXPECT_EQ(Hex(EncodeNtpTimestamp(kInf)), "00 00 00 00 00 00 00 00");
  EXPECT_EQ(Hex(EncodeNtpTimestamp(-kInf)), "00 00 00 00 00 00 00 00");
  // So large that every second count is a multiple of 2^32.
  EXPECT_EQ(Hex(EncodeNtpTimestamp(1e300)), "00 00 00 00 00 00 00 00");
  EXPECT_EQ(Hex(EncodeNtpTimestamp(-1e300)), "00 00 00 00 00 00 00 00");
}

struct DecodeCase {
  const char* bytes;
  DateTime time;
};

const DecodeCase kDecodeCases[] = {
    {"BC 17 C2 00 80 00 00 00", {2000, 1, 1, 0, 0, 0, 500}},
    {"BC 17 C2 00 00 41 89 00", {2000, 1, 1, 0, 0, 0, 1}},
    {"00 00 00 00 00 00 00 00", {2036, 2, 7, 6, 28, 16, 0}},
    {"00 00 00 01 00 00 00 00", {2036, 2, 7, 6, 28, 17, 0}},
    {"FF FF FF FF 00 00 00 00", {2036, 2, 7, 6, 28, 15, 0}},
    {"80 00 00 00 00 00 00 00", {1968, 1, 20, 3, 14, 8, 0}},
    {"7F FF FF FF 00 00 00 00", {2104, 2, 26, 9, 42, 23, 0}},
    {"7F FF FF FF FF FF FF FF", {2104, 2, 26, 9, 42, 24, 0}},  // rounds to the millisecond
    {"E8 00 00 00 00 80 00 00", {2023, 5, 5, 22, 21, 52, 2}},  // byte 7 need not be zero
};

TEST(NtpTimestamp, Decodes) {
  for (const auto& c : kDecodeCases) {
    SCOPED_TRACE(c.bytes);
    const auto bytes = FromHex(c.bytes);
    EXPECT_EQ(DateTimeFromCalendar(DecodeNtpTimestamp(bytes.data(), bytes.data() + 4)), c.time);
  }
}

// Clock readings have whole milliseconds; each must give floor(ms x 2^24 / 1000) exactly, not a
// value off by the error of the calendar double.
TEST(NtpTimestamp, EveryMillisecondGivesItsExactFraction) {
  const DateTime kSeconds[] = {{2000, 1, 1, 0, 0, 0, 0},
                               {2036, 2, 7, 6, 28, 15, 0},
                               {2079, 6, 4, 23, 59, 59, 0},
                               {1968, 1, 20, 3, 14, 8, 0}};
  for (DateTime time : kSeconds) {
    const NtpTimestampBytes whole = EncodeNtpTimestamp(CalendarFromDateTime(time));
    for (int ms = 0; ms < 1000; ++ms) {
      time.millisecond = ms;
      const NtpTimestampBytes bytes = EncodeNtpTimestamp(CalendarFromDateTime(time));
      const auto fraction = static_cast<uint32_t>(uint64_t{16777216} * ms / 1000) << 8;
      ASSERT_EQ(Hex(bytes), Hex(whole.data(), 4) + " " + Hex(FromHex(Format("%08X", fraction))))
          << ::testing::PrintToString(time);
    }
  }
}

// Across the span, decoding gives back the reading, less the fraction bits dropped (under
// 2^-24 s), give or take the microsecond rounding and the calendar double's own step.
TEST(NtpTimestamp, RoundTripsInsideTheSpan) {
  const double first = CalendarFromDateTime({1968, 1, 20, 3, 14, 8, 0});
  const double last = CalendarFromDateTime({2104, 2, 26, 9, 42, 23, 999});
  const double kSlack = 2e-6;
  const int kSteps = 10007;
  for (int i = 0; i <= kSteps; ++i) {
    const double t = first + (last - first) * i / kSteps;
    const NtpTimestampBytes bytes = EncodeNtpTimestamp(t);
    ASSERT_EQ(bytes[7], 0);
    const double lostSeconds = (t - DecodeNtpTimestamp(bytes.data(), bytes.data() + 4)) * 86400;
    ASSERT_GE(lostSeconds, -kSlack) << "step " << i;
    ASSERT_LT(lostSeconds, 1.0 / 16777216 + kSlack) << "step " << i;
  }
}

// The precise decode: the fraction to the nearest nanosecond, both eras, in Unix time; and the
// precise encode of a server's stamp, which comes back exactly.
TEST(NtpTimestamp, DecodesToTheNanosecond) {
  struct Case {
    const char* bytes;
    int64_t ns;
  };
  const Case cases[] = {
      // 2000-01-01 00:00:00: 946684800 s after 1970.
      {"BC 17 C2 00 00 00 00 00", 946684800 * kNsPerSecond},
      {"BC 17 C2 00 80 00 00 00", 946684800 * kNsPerSecond + 500000000},
      {"BC 17 C2 00 00 00 00 01", 946684800 * kNsPerSecond + 0},  // 2^-32 s: 0.23 ns
      {"BC 17 C2 00 00 00 00 05", 946684800 * kNsPerSecond + 1},
      {"BC 17 C2 00 00 00 43 C7", 946684800 * kNsPerSecond + 4040},  // 17351 x 2^-32 s
      {"BC 17 C2 00 FF FF FF FB", 946684800 * kNsPerSecond + 999999999},
      // Era 1 begins at 2036-02-07 06:28:16 = 2085978496 s after 1970.
      {"00 00 00 00 00 00 00 00", 2085978496 * kNsPerSecond},
      {"00 00 00 01 00 10 62 4E", 2085978497 * kNsPerSecond + 250000},
  };
  for (const Case& c : cases) {
    const auto bytes = FromHex(c.bytes);
    EXPECT_EQ(DecodeNtpTimestampNs(bytes.data(), bytes.data() + 4), c.ns) << c.bytes;
    const NtpTimestampBytes encoded = EncodeNtpTimestampNs(c.ns);
    EXPECT_EQ(DecodeNtpTimestampNs(encoded.data(), encoded.data() + 4), c.ns) << c.bytes;
    // The calendar decode agrees within its own microsecond.
    EXPECT_NEAR(DecodeNtpTimestamp(bytes.data(), bytes.data() + 4), CalendarFromNs(c.ns),
                1e-6 / kSecondsPerDay)
        << c.bytes;
  }
}

TEST(NtpTimestamp, APreciseStampOfTheLastNanosecondStaysInItsSecond) {
  const int64_t justUnder = 946684801 * kNsPerSecond - 1;
  EXPECT_EQ(Hex(EncodeNtpTimestampNs(justUnder)), "BC 17 C2 00 FF FF FF FC");
  const auto last = EncodeNtpTimestampNs(justUnder);
  EXPECT_EQ(DecodeNtpTimestampNs(last.data(), last.data() + 4), justUnder);
}

// Precise instants and calendar time: a whole microsecond comes back exactly, whole
// milliseconds cut off what lies under them, towards the past.
TEST(NtpTimestamp, PreciseInstantsAndCalendarTime) {
  struct Case {
    int64_t ns;
    DateTime time;  // the instant's whole millisecond
  };
  const Case cases[] = {
      {0, {1970, 1, 1, 0, 0, 0, 0}},
      {1735689600 * kNsPerSecond + 53123000, {2025, 1, 1, 0, 0, 0, 53}},
      {1735689600 * kNsPerSecond + 999999000, {2025, 1, 1, 0, 0, 0, 999}},
      {1735689600 * kNsPerSecond - 1000, {2024, 12, 31, 23, 59, 59, 999}},
      {-1000, {1969, 12, 31, 23, 59, 59, 999}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NsFromCalendar(CalendarFromNs(c.ns)), c.ns) << c.ns;
    EXPECT_EQ(DateTimeFromCalendar(CalendarFromNs(WholeMillisecondNs(c.ns))), c.time) << c.ns;
    EXPECT_EQ(WholeMillisecondNs(c.ns) % kNsPerMs, 0) << c.ns;
    EXPECT_LE(c.ns - WholeMillisecondNs(c.ns), kNsPerMs - 1) << c.ns;
    EXPECT_GE(c.ns - WholeMillisecondNs(c.ns), 0) << c.ns;
  }
}

}  // namespace
}  // namespace tikla
