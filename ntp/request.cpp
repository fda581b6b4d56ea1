/*
 * Builds a client request in the zeroed buffer: the transmit timestamp, then byte 0, then the
 * authenticator and longer length only when asked.
 */
#include "ntp/request.h"

#include "ntp/timestamp.h"

namespace tikla {

NtpRequest BuildNtpRequest(double t1, uint8_t version, bool authenticate, const AuthKey& key) {
  constexpr int kTransmitOffset = 40;
  constexpr int kClientMode = 3;
  NtpRequest request;
  request.t1 = t1;
  const NtpTimestampBytes transmit = EncodeNtpTimestamp(t1);
  for (size_t i = 0; i < transmit.size(); ++i) request.bytes[kTransmitOffset + i] = transmit[i];
  // Version 4 gives 8 * 4 + 3 = 35, that is 0x23.
  request.bytes[0] = static_cast<uint8_t>(8 * version + kClientMode);
  if (authenticate) {
    AppendAuthenticator(request.bytes.data(), key);
    request.length = kAuthenticatedLength;
  }
  return request;
}

}  // namespace tikla
