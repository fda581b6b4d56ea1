#include "ini/file_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace tikla {
namespace {

using namespace std::string_literals;
using Mark = FileEncoding::Mark;

struct DecodeCase {
  const char* name;
  std::string bytes;
  Mark mark;
  std::string text;
};

const DecodeCase kDecodeCases[] = {
    {"no mark: the bytes as they are", "[S]\r\nK=\xE9\r\n", Mark::kNone, "[S]\r\nK=\xE9\r\n"},
    {"an empty file", "", Mark::kNone, ""},
    {"a mark alone is no mark of another kind", "\xEF\xBB", Mark::kNone, "\xEF\xBB"},
    {"UTF-8 after its mark", "\xEF\xBB\xBF[GENERAL]\r\nK=\xC3\xA9\r\n", Mark::kUtf8,
     "[GENERAL]\r\nK=\xC3\xA9\r\n"},
    {"UTF-8 mark alone", "\xEF\xBB\xBF", Mark::kUtf8, ""},
    {"UTF-16LE as UTF-8", "\xFF\xFE[\0S\0]\0\r\0\n\0K\0=\0\xE9\0\xAC\x20"s, Mark::kUtf16Le,
     "[S]\r\nK=\xC3\xA9\xE2\x82\xAC"},
    {"UTF-16LE mark alone", "\xFF\xFE", Mark::kUtf16Le, ""},
    {"a surrogate pair is one character", "\xFF\xFE\x3D\xD8\x00\xDE"s, Mark::kUtf16Le,
     "\xF0\x9F\x98\x80"},
    {"a lone surrogate keeps its place", "\xFF\xFE\x3D\xD8=\0"s, Mark::kUtf16Le, "\xED\xA0\xBD="},
    {"half a character at the end is no text", "\xFF\xFEK\0="s, Mark::kUtf16Le, "K"},
};

TEST(FileEncoding, ReadsThroughTheMark) {
  for (const DecodeCase& c : kDecodeCases) {
    const FileEncoding encoding = FileEncoding::of(c.bytes);
    EXPECT_EQ(encoding.mark(), c.mark) << c.name;
    EXPECT_EQ(encoding.decode(c.bytes), c.text) << c.name;
  }
}

// Whatever a file holds, read and written back unchanged it is the same file.
TEST(FileEncoding, WritesEveryFileBackAsItCame) {
  for (const DecodeCase& c : kDecodeCases) {
    const FileEncoding encoding = FileEncoding::of(c.bytes);
    EXPECT_EQ(encoding.encode(encoding.decode(c.bytes)), c.bytes) << c.name;
  }
  std::string everyUnit = "\xFF\xFE";
  for (int unit = 0; unit < 0x10000; ++unit) {
    everyUnit += static_cast<char>(unit & 0xFF);
    everyUnit += static_cast<char>(unit >> 8);
  }
  const FileEncoding utf16 = FileEncoding::of(everyUnit);
  EXPECT_EQ(utf16.encode(utf16.decode(everyUnit)), everyUnit);
}

TEST(FileEncoding, TextWrittenIntoAUtf16FileBecomesUtf16) {
  const FileEncoding utf16 = FileEncoding::of("\xFF\xFE"s);
  EXPECT_EQ(utf16.encode("K=\xC3\xA9\xF0\x9F\x98\x80\r\n"),
            "\xFF\xFEK\0=\0\xE9\0\x3D\xD8\x00\xDE\r\0\n\0"s);
  // Bytes that are no UTF-8 stand for U+0080 to U+00FF; nothing is lost or merged.
  EXPECT_EQ(utf16.encode("\xE9t\xC3"), "\xFF\xFE\xE9\0t\0\xC3\0"s);
  EXPECT_EQ(utf16.encode("\xC0\x80"), "\xFF\xFE\xC0\0\x80\0"s);  // an overlong NUL
  EXPECT_EQ(FileEncoding::of("\xEF\xBB\xBF").encode("K=v"), "\xEF\xBB\xBFK=v");
  EXPECT_EQ(FileEncoding().encode("K=\xE9"), "K=\xE9");
}

}  // namespace
}  // namespace tikla
