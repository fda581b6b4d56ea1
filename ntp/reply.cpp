/*
 * Decodes a received reply into NtpReply by fixed offsets: the reference identifier at 12,
 * timestamps decoded from 16, 32 and 40, the originate bytes copied raw from 24, and the rule word
 * at 20. Bytes 0-47 are read whatever received says, so buffer must hold at least a full header.
 */
#include "ntp/reply.h"

#include <algorithm>

namespace tikla {

namespace {

bool AllZero(const uint8_t* bytes, int count) {
  return std::all_of(bytes, bytes + count, [](uint8_t b) { return b == 0; });
}

}  // namespace

NtpReply DecodeReply(const uint8_t* buffer, int received, const AuthKey& key, bool authenticate) {
  NtpReply reply;
  reply.header = DecodeReplyHeader(buffer);
  std::copy_n(buffer + 12, 4, reply.referenceId.begin());
  reply.referenceText = ReferenceText(buffer);
  reply.auth = CheckAuthenticator(received, buffer, key, authenticate);
  // The authenticator is checked first, because SourceText uses the key identifier it read.
  reply.source = SourceText(reply.referenceText, reply.auth.keyId);
  std::copy_n(buffer + 24, 8, reply.originate.begin());
  reply.t0 = DecodeNtpTimestamp(buffer + 16, buffer + 20);
  reply.t2 = DecodeNtpTimestamp(buffer + 32, buffer + 36);
  reply.t3 = DecodeNtpTimestamp(buffer + 40, buffer + 44);
  reply.t2Ns = DecodeNtpTimestampNs(buffer + 32, buffer + 36);
  reply.t3Ns = DecodeNtpTimestampNs(buffer + 40, buffer + 44);
  // Only the seconds of the reference timestamp are tested, while the receive and transmit
  // timestamps are tested as whole 8-byte fields.
  reply.referenceSecondsZero = AllZero(buffer + 16, 4);
  reply.receiveZero = AllZero(buffer + 32, 8);
  reply.transmitZero = AllZero(buffer + 40, 8);
  // Bytes 20-23 serve twice: as the fraction of t0 and as the rule word for DecodeDstRule.
  std::copy_n(buffer + 20, 4, reply.ruleWord.begin());
  return reply;
}

}  // namespace tikla
