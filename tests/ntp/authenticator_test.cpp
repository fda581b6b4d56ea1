#include "ntp/authenticator.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "test_util.h"

namespace tikla {
namespace {

using test::FromHex;
using test::Hex;

const AuthKey kDefaultKey{25281, "FJALLROSEKAM"};

// A request header (version 3, T1 2000-01-01 00:00:00.500) and its authenticator under the
// default key, digests from an independent MD5.
const char kHeader[] =
    "1B 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 BC 17 C2 00 80 00 00 00";
const char kDefaultAuthenticator[] = "00 00 62 C1 37 A0 00 37 ED EE CC CF 49 59 70 1A 1F 1C 89 75";

// A 128-byte receive buffer, zero beyond what was written, as the reply handler reads into.
struct Buffer {
  std::array<uint8_t, 128> bytes{};
  explicit Buffer(const std::string& hex) {
    const auto b = FromHex(hex);
    std::memcpy(bytes.data(), b.data(), b.size());
  }
};

TEST(Authenticator, AppendsKeyIdAndDigestOfKeyThenHeader) {
  const struct {
    AuthKey key;
    const char* authenticator;
  } kCases[] = {
      {kDefaultKey, kDefaultAuthenticator},
      // An empty key contributes nothing: the digest of the header alone.
      {{7, ""}, "00 00 00 07 6A BE 49 F9 26 6A 53 8B 56 10 54 AD 8C 2D 2C BB"},
      // 8-bit key characters enter as they are.
      {{-2, "\xC6\xD8"}, "FF FF FF FE 0A AE E6 98 21 76 64 A7 7D DC 0E C6 72 8F 70 D5"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.key.key);
    Buffer packet(kHeader);
    AppendAuthenticator(packet.bytes.data(), c.key);
    EXPECT_EQ(Hex(packet.bytes.data(), 48), Hex(FromHex(kHeader))) << "header changed";
    EXPECT_EQ(Hex(packet.bytes.data() + 48, 20), c.authenticator);
    EXPECT_EQ(Hex(packet.bytes.data() + 68, 60), Hex(std::array<uint8_t, 60>{}));
  }
}

struct CheckCase {
  const char* name;
  int n;
  int changedByte;  // -1: the authenticated reply as it stands
  uint8_t changedValue;
  bool authenticationOn;
  bool accepted;
  int32_t keyId;
};

// The reply is the authenticated header above, with at most one byte changed, read as n bytes.
const CheckCase kCheckCases[] = {
    {"good 68 bytes", 68, -1, 0, true, true, 25281},
    {"good 68 bytes, authentication off", 68, -1, 0, false, true, 25281},
    {"last digest byte differs", 68, 67, 0x76, true, false, 25281},
    {"first digest byte differs", 68, 52, 0x38, true, false, 25281},
    {"last digest byte differs, off", 68, 67, 0x76, false, false, 25281},
    {"header byte after signing", 68, 47, 0x01, true, false, 25281},
    {"other key id", 68, 51, 0xC2, true, false, 25282},
    {"other key id, off", 68, 51, 0xC2, false, false, 25282},
    {"good 100 bytes", 100, -1, 0, true, true, 25281},
    {"bytes after 68 ignored", 100, 80, 0x55, true, true, 25281},
    {"52 bytes: key id, no digest", 52, -1, 0, true, false, 25281},
    {"52 bytes, off", 52, -1, 0, false, false, 25281},
    {"plain 48 bytes, off", 48, -1, 0, false, true, kNoKeyId},
    {"plain 48 bytes, on", 48, -1, 0, true, false, kNoKeyId},
    {"67 bytes, off", 67, -1, 0, false, true, kNoKeyId},
    {"67 bytes, on", 67, -1, 0, true, false, kNoKeyId},
    {"53 bytes, off", 53, -1, 0, false, true, kNoKeyId},
    {"nothing read, off", 0, -1, 0, false, true, kNoKeyId},
    {"failed read, off", -1, -1, 0, false, true, kNoKeyId},
    {"failed read, on", -1, -1, 0, true, false, kNoKeyId},
};

TEST(Authenticator, ChecksReplies) {
  for (const auto& c : kCheckCases) {
    SCOPED_TRACE(c.name);
    Buffer reply(std::string(kHeader) + kDefaultAuthenticator);
    if (c.changedByte >= 0) reply.bytes[c.changedByte] = c.changedValue;
    const AuthCheck check =
        CheckAuthenticator(c.n, reply.bytes.data(), kDefaultKey, c.authenticationOn);
    EXPECT_EQ(check.accepted, c.accepted);
    EXPECT_EQ(check.keyId, c.keyId);
  }
}

// The key id FFFFFFFF is returned as -1, which means none: the header line shows no ",ID=".
TEST(Authenticator, KeyIdWithAllBitsSetReadsAsNone) {
  Buffer reply(std::string(kHeader) + kDefaultAuthenticator);
  std::memset(reply.bytes.data() + 48, 0xFF, 4);
  const AuthCheck check = CheckAuthenticator(68, reply.bytes.data(), kDefaultKey, true);
  EXPECT_FALSE(check.accepted);
  EXPECT_EQ(check.keyId, kNoKeyId);
}

TEST(Authenticator, RefusesTheRightKeyIdWithAnotherKey) {
  Buffer reply(std::string(kHeader) + kDefaultAuthenticator);
  const AuthKey otherKey{25281, "FJALLROSEKAN"};
  EXPECT_FALSE(CheckAuthenticator(68, reply.bytes.data(), otherKey, true).accepted);
}

TEST(Authenticator, AcceptsWhatItAppended) {
  for (const AuthKey& key : {kDefaultKey, AuthKey{0, ""}, AuthKey{-7, std::string(100, 'k')}}) {
    Buffer reply(kHeader);
    reply.bytes[1] = 2;  // any header
    AppendAuthenticator(reply.bytes.data(), key);
    const AuthCheck check = CheckAuthenticator(68, reply.bytes.data(), key, true);
    EXPECT_TRUE(check.accepted) << key.keyId;
    EXPECT_EQ(check.keyId, key.keyId);
  }
}

}  // namespace
}  // namespace tikla
