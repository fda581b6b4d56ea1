#include "ntp/reply.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "ntp/calendar.h"
#include "test_util.h"

namespace tikla {
namespace {

using test::FromHex;

const AuthKey kKey{25281, "FJALLROSEKAM"};

// A reply of the maker's server, daylight-saving rule in the reference time's fraction, with
// the request's transmit time echoed and the three times set.
std::array<uint8_t, 128> MakersReply() {
  std::array<uint8_t, 128> b{};
  const auto header = FromHex("1C 01 06 EC 00 00 00 10 00 00 0A 3F 42 52 48 4D");
  std::memcpy(b.data(), header.data(), header.size());
  const double t = CalendarFromDateTime({2026, 12, 12, 12, 0, 0, 0});
  const auto t0 = EncodeNtpTimestamp(t - 64 / kSecondsPerDay);
  std::copy_n(t0.begin(), 4, b.begin() + 16);  // seconds; the fraction carries the rule
  const auto rule = FromHex("A1 B2 C3 D4");
  std::copy(rule.begin(), rule.end(), b.begin() + 20);
  const auto originate = FromHex("EC 00 11 22 33 44 55 66");
  std::copy(originate.begin(), originate.end(), b.begin() + 24);
  const auto t2 = EncodeNtpTimestamp(t);
  std::copy(t2.begin(), t2.end(), b.begin() + 32);
  const auto t3 = EncodeNtpTimestamp(t + 0.25 / kSecondsPerDay);
  std::copy(t3.begin(), t3.end(), b.begin() + 40);
  return b;
}

TEST(Reply, DecodesEveryFieldOnce) {
  const auto b = MakersReply();
  const NtpReply r = DecodeReply(b.data(), 48, kKey, false);
  EXPECT_EQ(r.header.leapIndicator, 0);
  EXPECT_EQ(r.header.version, 3);
  EXPECT_EQ(r.header.mode, 4);
  EXPECT_EQ(r.header.stratum, 1);
  EXPECT_EQ(r.header.poll, 6);
  EXPECT_EQ(r.header.precision, 0xEC);
  EXPECT_EQ(r.header.rootDelay, 0x10u);
  EXPECT_EQ(r.header.rootDispersion, 0x0A3Fu);
  EXPECT_EQ(r.referenceText, "BRHM");
  EXPECT_EQ(r.source, "BRHM");
  EXPECT_EQ(test::Hex(r.ruleWord), "A1 B2 C3 D4");
  EXPECT_EQ(test::Hex(r.originate), "EC 00 11 22 33 44 55 66");
  EXPECT_EQ(DateTimeFromCalendar(r.t2), (DateTime{2026, 12, 12, 12, 0, 0, 0}));
  EXPECT_EQ(DateTimeFromCalendar(r.t3), (DateTime{2026, 12, 12, 12, 0, 0, 250}));
  EXPECT_EQ(DateTimeFromCalendar(r.t0).second, 56);
  EXPECT_TRUE(r.auth.accepted);
  EXPECT_FALSE(r.referenceSecondsZero || r.receiveZero || r.transmitZero);
}

TEST(Reply, ZeroTimesAreNotedAsSuch) {
  auto b = MakersReply();
  std::fill_n(b.begin() + 16, 4, 0);
  std::fill_n(b.begin() + 32, 8, 0);
  const NtpReply r = DecodeReply(b.data(), 48, kKey, false);
  EXPECT_TRUE(r.referenceSecondsZero);
  EXPECT_TRUE(r.receiveZero);
  EXPECT_FALSE(r.transmitZero);
  // A transmit time whose seconds are zero but whose fraction is not is a time.
  std::fill_n(b.begin() + 40, 4, 0);
  EXPECT_FALSE(DecodeReply(b.data(), 48, kKey, false).transmitZero);
}

TEST(Reply, CarriesTheAuthenticatorsVerdictAndKeyIdentifier) {
  auto b = MakersReply();
  AppendAuthenticator(b.data(), kKey);
  const NtpReply signed68 = DecodeReply(b.data(), 68, kKey, true);
  EXPECT_TRUE(signed68.auth.accepted);
  EXPECT_EQ(signed68.source, "BRHM,ID=25281");

  b[60] ^= 1;  // a digest that does not match
  EXPECT_FALSE(DecodeReply(b.data(), 68, kKey, true).auth.accepted);
  // A plain reply while authentication is on would defeat it.
  EXPECT_FALSE(DecodeReply(b.data(), 48, kKey, true).auth.accepted);
}

}  // namespace
}  // namespace tikla
