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

}  // namespace
}  // namespace tikla
