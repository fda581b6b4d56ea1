/*
 * Checks how a reply's 48-byte header becomes one text line. The reference identifier at offset 12
 * is turned into four characters, and a returned key id is appended to it. The decoded fields then
 * follow the reply number.
 */
#include "ntp/reply_header.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "ntp/authenticator.h"
#include "test_util.h"

namespace tikla {
namespace {

using test::FromHex;

// Copies the hex into a zeroed header, so every byte past those given reads as zero.
std::array<uint8_t, 48> Header(const std::string& hex) {
  std::array<uint8_t, 48> header{};
  const auto bytes = FromHex(hex);
  std::memcpy(header.data(), bytes.data(), bytes.size());
  return header;
}

TEST(ReplyHeader, LineOfTheThirdReplyFromAMakersServer) {
  const auto header = Header("1C 01 06 EC 00 00 00 00 00 00 0A 3F 42 52 48 4D");
  EXPECT_EQ(HeaderLine(3, SourceText(ReferenceText(header.data()), 25281),
                       DecodeReplyHeader(header.data())),
            "#3, S=BRHM,ID=25281, LI=0,VN=3,MD=4, ST=01, PO=06, PR=ec, RD=0000, DI=0A3F");
}

TEST(ReplyHeader, FieldsAndTheirWidths) {
  const struct {
    const char* bytes;
    const char* line;
  } kCases[] = {
      {"FF 10 FA E9 12 34 56 78 00 0A BC DE 47 50 53 00",
       "#1, S=GPS , LI=3,VN=7,MD=7, ST=10, PO=FA, PR=e9, RD=12345678, DI=ABCDE"},
      {"64 FF 0A 00 00 01 00 00 FF FF FF FF 00 00 00 00",
       "#1, S=    , LI=1,VN=4,MD=4, ST=ff, PO=0A, PR=00, RD=10000, DI=FFFFFFFF"},
      {"A3 00 00 00 00 00 00 0A 00 00 00 00 4C 4F 43 4C",
       "#1, S=LOCL, LI=2,VN=4,MD=3, ST=00, PO=00, PR=00, RD=000A, DI=0000"},
  };
  // The expected lines show the widths: ST and PR as two lowercase hex digits and PO as two
  // uppercase ones. RD and DI use uppercase hex of at least four digits, so 000A keeps its padding
  // and 12345678 prints in full.
  for (const auto& c : kCases) {
    const auto header = Header(c.bytes);
    EXPECT_EQ(HeaderLine(1, ReferenceText(header.data()), DecodeReplyHeader(header.data())),
              c.line);
  }
}

TEST(ReplyHeader, ReferenceTextIsTrimmedAndPaddedToFourCharacters) {
  const struct {
    std::string identifier;
    std::string text;
  } kCases[] = {
      {"BRHM", "BRHM"},
      {std::string("BRH\0", 4), "BRH "},  // a zero fourth byte reads as a space flag
      {"BRH\xA0", "BRH\xA0"},             // a high flags byte is kept, not taken for a blank
      {"\xA0XY ", "\xA0XY "},
      {std::string("\0\0\0\0", 4), "    "},
      {" AB ", "AB  "},
      {"\x01X\x1F ", "X   "},
      {std::string("A\0B\0", 4), std::string("A\0B ", 4)},  // blanks inside stay
      {"\x7F\x20\x20\x20", "\x7F   "},
  };
  // Leading blanks and control bytes are dropped, while trailing zeros, blanks and controls become
  // spaces up to four characters. Zeros inside the text stay, as do 0x7F and bytes with the high
  // bit set.
  for (const auto& c : kCases) {
    std::array<uint8_t, 48> header{};
    std::memcpy(header.data() + 12, c.identifier.data(), 4);
    EXPECT_EQ(ReferenceText(header.data()), c.text) << ::testing::PrintToString(c.identifier);
  }
}

TEST(ReplyHeader, SourceTextShowsAKeyIdThatCameBack) {
  EXPECT_EQ(SourceText("BRHM", kNoKeyId), "BRHM");
  EXPECT_EQ(SourceText("BRHM", 0), "BRHM,ID=0");
  EXPECT_EQ(SourceText("BRHM", -2), "BRHM,ID=-2");
  EXPECT_EQ(SourceText("GPS ", 2147483647), "GPS ,ID=2147483647");
}

TEST(ReplyHeader, ZeroByteInsideTheSourceTextIsKept) {
  const std::string source("A\0B ", 4);
  // The expected text is sized with sizeof minus its terminator, so the inner zero byte is
  // compared instead of ending the string.
  const std::string line = HeaderLine(12, source, ReplyHeader{});
  const char kExpected[] = "#12, S=A\0B , LI=0,VN=0,MD=0, ST=00, PO=00, PR=00, RD=0000, DI=0000";
  EXPECT_EQ(line, std::string(kExpected, sizeof kExpected - 1));
}

}  // namespace
}  // namespace tikla
