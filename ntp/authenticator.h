#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ntp/md5.h"

namespace tikla {

// The shared key: identifier and key text (its 8-bit characters, no terminator, enter the digest).
struct AuthKey {
  int32_t keyId = 0;
  std::string key;
};

inline constexpr int kNtpHeaderLength = 48;
inline constexpr int kAuthenticatedLength = 68;  // header, key identifier, digest
inline constexpr int32_t kNoKeyId = -1;

// MD5 of the key's bytes followed by the given bytes.
Md5Hash NtpDigest(const AuthKey& key, const uint8_t* bytes, size_t count);

// Writes bytes 48-67 of a 68-byte packet whose header (bytes 0-47) is final: the key identifier
// big-endian, then the digest of the header.
void AppendAuthenticator(uint8_t* packet68, const AuthKey& key);

struct AuthCheck {
  bool accepted = false;
  int32_t keyId = kNoKeyId;  // as read from the reply; kNoKeyId when it carried none
};

// Judges a reply of n bytes (n as the read returned it, possibly negative) in buffer, which holds
// at least those bytes. A reply of 68 bytes or more passes only with our key identifier and a
// matching digest; one of exactly 52 bytes (identifier, no digest) never passes. Any other reply
// carries no authenticator: it passes while authentication is off and is refused while it is on,
// since otherwise a plain 48-byte reply would defeat the authentication. Bytes after 68 are
// ignored.
AuthCheck CheckAuthenticator(int n, const uint8_t* buffer, const AuthKey& key,
                             bool authenticationOn);

}  // namespace tikla
