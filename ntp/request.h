#pragma once

#include <array>
#include <cstdint>

#include "ntp/authenticator.h"

namespace tikla {

// A client request: send the first `length` bytes (48, or 68 with the authenticator); t1 is the
// calendar time written into the transmit timestamp, kept for judging the reply.
struct NtpRequest {
  std::array<uint8_t, kAuthenticatedLength> bytes{};
  int length = kNtpHeaderLength;
  double t1 = 0;
};

// Mode 3 (client), LI 0, the given version (not range-checked: above 7 it runs into the LI bits),
// every other header field zero, T1 in bytes 40-47; the authenticator when asked for.
NtpRequest BuildNtpRequest(double t1, uint8_t version, bool authenticate, const AuthKey& key);

}  // namespace tikla
