#pragma once

#include <cstdint>
#include <string>

namespace tikla {

// The header fields of a reply that the log shows.
struct ReplyHeader {
  uint8_t leapIndicator = 0;  // bits 7-6 of byte 0
  uint8_t version = 0;        // bits 5-3
  uint8_t mode = 0;           // bits 2-0
  uint8_t stratum = 0;
  uint8_t poll = 0;
  uint8_t precision = 0;  // as the unsigned byte, as logged
  uint32_t rootDelay = 0;
  uint32_t rootDispersion = 0;
};

// buffer holds at least the 48 header bytes.
ReplyHeader DecodeReplyHeader(const uint8_t* buffer);

// Bytes 12-15 as characters, without leading and trailing characters of code 32 or below, padded
// with spaces and cut to exactly four characters. The fourth is the daylight-saving flags.
std::string ReferenceText(const uint8_t* buffer);

// The reference text, with ",ID=" and the key identifier when the reply carried one (not kNoKeyId).
std::string SourceText(const std::string& referenceText, int32_t keyId);

// E.g. "#3, S=BRHM,ID=25281, LI=0,VN=3,MD=4, ST=01, PO=06, PR=ec, RD=0000, DI=0A3F".
std::string HeaderLine(int replyCount, const std::string& sourceText, const ReplyHeader& header);

}  // namespace tikla
