#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "ntp/authenticator.h"
#include "ntp/reply_header.h"
#include "ntp/timestamp.h"

namespace tikla {

// A server's reply as values: everything after the decode reads these fields, never bytes.
struct NtpReply {
  ReplyHeader header;  // leap indicator, version, mode, stratum, poll, precision, ...
  std::array<uint8_t, 4> referenceId{};  // bytes 12-15 as they came
  std::string referenceText;             // four characters; the fourth is the daylight-saving flags
  AuthCheck auth;                 // the authenticator's verdict and the key identifier it carried
  std::string source;             // the reference text with ",ID=" and the key identifier, if any
  NtpTimestampBytes originate{};  // bytes 24-31: our transmit time, echoed
  double t0 = 0;                  // reference time: the server's last synchronisation
  double t2 = 0;                  // receive time
  double t3 = 0;                  // transmit time
  int64_t t2Ns = 0;               // the receive and transmit times to the nanosecond
  int64_t t3Ns = 0;
  bool referenceSecondsZero = false;
  bool receiveZero = false;
  bool transmitZero = false;
  // Bytes 20-23, the reference time's fraction: the maker's servers carry their daylight-saving
  // rule in it.
  std::array<uint8_t, 4> ruleWord{};
};

// Decodes the datagram in `buffer` (at least 68 bytes, zero where nothing was received) of which
// `received` bytes came (as the read returned it, possibly negative); the authenticator is
// judged against `key` with authentication on or off.
NtpReply DecodeReply(const uint8_t* buffer, int received, const AuthKey& key, bool authenticate);

}  // namespace tikla
