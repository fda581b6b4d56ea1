#include "ntp/reply_header.h"

#include "common/format.h"
#include "ntp/atoi.h"
#include "ntp/authenticator.h"

namespace tikla {

ReplyHeader DecodeReplyHeader(const uint8_t* buffer) {
  ReplyHeader header;
  header.leapIndicator = static_cast<uint8_t>(buffer[0] >> 6);
  header.version = static_cast<uint8_t>((buffer[0] >> 3) & 7);
  header.mode = static_cast<uint8_t>(buffer[0] & 7);
  header.stratum = buffer[1];
  header.poll = buffer[2];
  header.precision = buffer[3];
  header.rootDelay = ReadBigEndian32(buffer + 4);
  header.rootDispersion = ReadBigEndian32(buffer + 8);
  return header;
}

std::string ReferenceText(const uint8_t* buffer) {
  constexpr int kOffset = 12;
  constexpr uint8_t kSpace = 32;
  // Compared as unsigned bytes: a flags character such as 0xA0 is text, not blank.
  int first = kOffset;
  int last = kOffset + 4;
  while (first < last && buffer[first] <= kSpace) ++first;
  while (last > first && buffer[last - 1] <= kSpace) --last;
  std::string text(buffer + first, buffer + last);
  text.resize(4, ' ');
  return text;
}

std::string SourceText(const std::string& referenceText, int32_t keyId) {
  return keyId == kNoKeyId ? referenceText : referenceText + Format(",ID=%d", keyId);
}

std::string HeaderLine(int replyCount, const std::string& sourceText, const ReplyHeader& header) {
  // The source text is joined as it stands: a %s would stop at a zero byte inside it.
  return Format("#%d, S=", replyCount) + sourceText +
         Format(", LI=%1.1x,VN=%1.1x,MD=%1.1x, ST=%2.2x, PO=%2.2X, PR=%2.2x, RD=%4.4X, DI=%4.4X",
                unsigned{header.leapIndicator}, unsigned{header.version}, unsigned{header.mode},
                unsigned{header.stratum}, unsigned{header.poll}, unsigned{header.precision},
                unsigned{header.rootDelay}, unsigned{header.rootDispersion});
}

}  // namespace tikla
