/*
 * Builds and checks the NTP symmetric-key authenticator. NtpDigest hashes the key text followed by
 * the 48-byte header, AppendAuthenticator stores the key identifier and digest after the header,
 * and CheckAuthenticator compares them in a received reply.
 */
#include "ntp/authenticator.h"

#include "ntp/atoi.h"

namespace tikla {
namespace {

// The authenticator follows the 48-byte header: the identifier at bytes 48-51, the digest at bytes
// 52-67.
constexpr int kKeyIdOffset = 48;
constexpr int kDigestOffset = 52;

// Examines every byte, so the time taken does not tell how much of a forged digest was right.
bool EqualInConstantTime(const Md5Hash& a, const uint8_t* b) {
  uint8_t difference = 0;
  for (size_t i = 0; i < a.size(); ++i)
    difference = static_cast<uint8_t>(difference | (a[i] ^ b[i]));
  return difference == 0;
}

}  // namespace

Md5Hash NtpDigest(const AuthKey& key, const uint8_t* bytes, size_t count) {
  Md5 md5;
  md5.update(reinterpret_cast<const uint8_t*>(key.key.data()), key.key.size());
  md5.update(bytes, count);
  return md5.finish();
}

void AppendAuthenticator(uint8_t* packet68, const AuthKey& key) {
  WriteBigEndian32(static_cast<uint32_t>(key.keyId), packet68 + kKeyIdOffset);
  // Only the key text and the header are digested, not the identifier.
  const Md5Hash digest = NtpDigest(key, packet68, kNtpHeaderLength);
  for (size_t i = 0; i < digest.size(); ++i) packet68[kDigestOffset + i] = digest[i];
}

AuthCheck CheckAuthenticator(int n, const uint8_t* buffer, const AuthKey& key,
                             bool authenticationOn) {
  AuthCheck check;
  // The identifier is read from a reply of 68 bytes or more, or of exactly 52; for any other reply
  // keyId stays kNoKeyId.
  if (n >= kAuthenticatedLength || n == kDigestOffset) {
    check.keyId = static_cast<int32_t>(ReadBigEndian32(buffer + kKeyIdOffset));
  }
  if (n >= kAuthenticatedLength) {
    check.accepted =
        check.keyId == key.keyId &&
        EqualInConstantTime(NtpDigest(key, buffer, kNtpHeaderLength), buffer + kDigestOffset);
  } else if (n != kDigestOffset) {
    // Replies without an authenticator, including a negative n, pass only when authentication is
    // off. A reply of exactly 52 bytes keeps accepted false.
    check.accepted = !authenticationOn;
  }
  return check;
}

}  // namespace tikla
