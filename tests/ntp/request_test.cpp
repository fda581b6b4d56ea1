#include "ntp/request.h"

#include <gtest/gtest.h>

#include "ntp/calendar.h"
#include "test_util.h"

namespace tikla {
namespace {

using test::Hex;

const AuthKey kDefaultKey{25281, "FJALLROSEKAM"};
const double kT1 = CalendarFromDateTime({2000, 1, 1, 0, 0, 0, 500});

struct RequestCase {
  uint8_t version;
  bool authenticate;
  uint8_t byte0;
  int length;
};

const RequestCase kRequestCases[] = {
    {3, false, 0x1B, 48},   {3, true, 0x1B, 68},  {4, false, 0x23, 48}, {4, true, 0x23, 68},
    {1, false, 0x0B, 48},   {0, false, 0x03, 48}, {8, false, 0x43, 48},  // runs into the LI bits
    {32, false, 0x03, 48},                                               // 8 x 32 + 3 modulo 256
    {255, false, 0xFB, 48},                                              // 2043 modulo 256
};

TEST(NtpRequest, Bytes) {
  for (const auto& c : kRequestCases) {
    SCOPED_TRACE(::testing::Message()
                 << "version " << int{c.version} << ", authenticate " << c.authenticate);
    const NtpRequest request = BuildNtpRequest(kT1, c.version, c.authenticate, kDefaultKey);
    EXPECT_EQ(request.length, c.length);
    EXPECT_EQ(request.t1, kT1);
    EXPECT_EQ(request.bytes[0], c.byte0);
    EXPECT_EQ(Hex(request.bytes.data() + 1, 39), Hex(std::array<uint8_t, 39>{}));
    EXPECT_EQ(Hex(request.bytes.data() + 40, 8), "BC 17 C2 00 80 00 00 00");
    if (!c.authenticate) {
      EXPECT_EQ(Hex(request.bytes.data() + 48, 20), Hex(std::array<uint8_t, 20>{}));
    } else {
      EXPECT_EQ(Hex(request.bytes.data() + 48, 4), "00 00 62 C1");
    }
  }
}

// The digest covers the key and then the finished header (T1 and version in place); value from an
// independent MD5 of "FJALLROSEKAM" followed by the header.
TEST(NtpRequest, AuthenticatedDefaultRequest) {
  const NtpRequest request = BuildNtpRequest(kT1, 3, true, kDefaultKey);
  EXPECT_EQ(Hex(request.bytes.data() + 48, 20),
            "00 00 62 C1 37 A0 00 37 ED EE CC CF 49 59 70 1A 1F 1C 89 75");
}

}  // namespace
}  // namespace tikla
