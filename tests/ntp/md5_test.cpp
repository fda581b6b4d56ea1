/*
 * Checks MD5 both as a one-call digest and as an Md5 object fed by update and closed by finish.
 * Known digests cover short texts, lengths on either side of the padding boundaries, several
 * blocks and a million bytes. Feeding the data in pieces must match a single call, and finish must
 * leave the object ready for a new message.
 */
#include "ntp/md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tikla {
namespace {

// Writes two lowercase hex digits per byte, high nibble first, matching the form of the expected
// digest strings.
std::string HexDigest(const Md5Hash& digest) {
  std::string text;
  for (uint8_t b : digest) {
    static const char kDigits[] = "0123456789abcdef";
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

std::string DigestOf(const std::string& message) {
  return HexDigest(Md5Digest(reinterpret_cast<const uint8_t*>(message.data()), message.size()));
}

// A message of n bytes that is not periodic in 64.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  // A step of 7 keeps bytes i and i+64 apart, since they differ by 448, which is 192 modulo 256.
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

TEST(Md5, Rfc1321TestSuite) {
  const struct {
    const char* message;
    const char* digest;
  } kSuite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : kSuite) EXPECT_EQ(DigestOf(c.message), c.digest) << '"' << c.message << '"';
}

// Lengths around the padding boundaries (the length field fits in the last block only below 56
// bytes modulo 64) and several blocks; digests from an independent MD5.
const struct {
  size_t length;
  const char* digest;
} kPatternDigests[] = {
    {55, "52c0e574e1198de5fe3f8f11440dcb1b"},   {56, "46c9907fc908ee68b1e7b8e71286a518"},
    {57, "1c805dd236c35cab25fcb1bc73802c51"},   {63, "a62f6d59e837867693f042f5b8f5a236"},
    {64, "7160b8fb5e9e4023d549c3971fbaeead"},   {65, "70bd662e7aefbda85a0f7244167b7897"},
    {127, "acce2474d6cc8302120d09c818d17ef7"},  {128, "10b2da1a82f16d99a81a7203fe9f02cb"},
    {1000, "10046f077f2082ac19676b8079f1cb1a"},
};

TEST(Md5, PaddingBoundariesAndSeveralBlocks) {
  for (const auto& c : kPatternDigests) {
    const auto message = Pattern(c.length);
    EXPECT_EQ(HexDigest(Md5Digest(message.data(), message.size())), c.digest) << c.length;
  }
}

// Fed in pieces of every size from 1 to 70, the digest is the same as in one piece.
TEST(Md5, PiecewiseUpdatesMatchOneUpdate) {
  for (const auto& c : kPatternDigests) {
    const auto message = Pattern(c.length);
    // Pieces of 1 to 70 bytes are smaller than, equal to and larger than the 64-byte block, so
    // partial blocks are buffered at every offset.
    for (size_t piece = 1; piece <= 70; ++piece) {
      Md5 md5;
      for (size_t at = 0; at < message.size(); at += piece) {
        md5.update(message.data() + at, std::min(piece, message.size() - at));
      }
      // An empty update after the last piece must leave the state as it was.
      md5.update(nullptr, 0);
      ASSERT_EQ(HexDigest(md5.finish()), c.digest) << c.length << " bytes in pieces of " << piece;
    }
  }
}

TEST(Md5, FinishStartsANewMessage) {
  Md5 md5;
  const std::string first = "message digest";
  md5.update(reinterpret_cast<const uint8_t*>(first.data()), first.size());
  // The first digest is discarded; the second must equal the one-call digest of "abc", which shows
  // that finish resets the state.
  md5.finish();
  md5.update(reinterpret_cast<const uint8_t*>("abc"), 3);
  EXPECT_EQ(HexDigest(md5.finish()), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5, AMillionLetters) {
  // One million bytes is exactly 15625 blocks of 64, so the padding needs a block of its own.
  EXPECT_EQ(DigestOf(std::string(1000000, 'a')), "7707d6ae4e027c70eea2a935c2296f21");
}

}  // namespace
}  // namespace tikla
