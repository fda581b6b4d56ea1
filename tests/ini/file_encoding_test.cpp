/*
 * Tests FileEncoding, which tells from a file's bytes its form (8-bit, UTF-8, UTF-16LE or
 * UTF-16BE) and whether it began with a byte-order mark, then decodes those bytes to UTF-8 text
 * and encodes text back. An encoding is made with FileEncoding::of from the file's bytes, and that
 * object then governs both decode and encode, so reading and writing back must go through the same
 * one. One shared table of cases drives both the detection check and the round-trip check. Further
 * tests write new text into existing UTF-16 files, including bytes that are not UTF-8.
 */
#include "ini/file_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace tikla {
namespace {

using namespace std::string_literals;
using Form = FileEncoding::Form;

// One row: a label printed on failure, the file's bytes, and the form, mark flag and decoded UTF-8
// text expected from them.
struct DecodeCase {
  const char* name;
  std::string bytes;
  Form form;
  bool marked;
  std::string text;
};

// Rows whose bytes contain zeros use the ""s literal, since a plain C string would end at the
// first zero and test a shorter file.
const DecodeCase kDecodeCases[] = {
    {"no mark: the bytes as they are", "[S]\r\nK=\xE9\r\n", Form::k8Bit, false,
     "[S]\r\nK=\xE9\r\n"},
    {"an empty file", "", Form::k8Bit, false, ""},
    {"a mark alone is no mark of another kind", "\xEF\xBB", Form::k8Bit, false, "\xEF\xBB"},
    {"UTF-8 after its mark", "\xEF\xBB\xBF[GENERAL]\r\nK=\xC3\xA9\r\n", Form::kUtf8, true,
     "[GENERAL]\r\nK=\xC3\xA9\r\n"},
    {"UTF-8 mark alone", "\xEF\xBB\xBF", Form::kUtf8, true, ""},
    {"UTF-16LE as UTF-8", "\xFF\xFE[\0S\0]\0\r\0\n\0K\0=\0\xE9\0\xAC\x20"s, Form::kUtf16Le, true,
     "[S]\r\nK=\xC3\xA9\xE2\x82\xAC"},
    {"UTF-16LE mark alone", "\xFF\xFE", Form::kUtf16Le, true, ""},
    {"a surrogate pair is one character", "\xFF\xFE\x3D\xD8\x00\xDE"s, Form::kUtf16Le, true,
     "\xF0\x9F\x98\x80"},
    {"a lone surrogate keeps its place", "\xFF\xFE\x3D\xD8=\0"s, Form::kUtf16Le, true,
     "\xED\xA0\xBD="},
    {"half a character at the end is no text", "\xFF\xFEK\0="s, Form::kUtf16Le, true, "K"},
    {"UTF-16BE after its mark", "\xFE\xFF\0[\0S\0]\0\r\0\n\x4E\0\0\xE9\x20\xAC"s, Form::kUtf16Be,
     true, "[S]\r\n\xE4\xB8\x80\xC3\xA9\xE2\x82\xAC"},
    {"UTF-16BE mark alone", "\xFE\xFF", Form::kUtf16Be, true, ""},
    {"UTF-16BE surrogate pair", "\xFE\xFF\xD8\x3D\xDE\x00"s, Form::kUtf16Be, true,
     "\xF0\x9F\x98\x80"},
    // Without a mark, where the zero bytes are tells UTF-16 and its byte order.
    {"UTF-16LE without a mark", "[\0S\0]\0\r\0\n\0K\0=\0\xE9\0\xAC\x20"s, Form::kUtf16Le, false,
     "[S]\r\nK=\xC3\xA9\xE2\x82\xAC"},
    {"UTF-16BE without a mark", "\0[\0S\0]\0\r\0\n\0K\0=\x20\xAC"s, Form::kUtf16Be, false,
     "[S]\r\nK=\xE2\x82\xAC"},
    {"UTF-16 without a mark, half a character at the end", "K\0=\0v"s, Form::kUtf16Le, false, "K="},
    {"zeros on both sides: no text of either kind", "[\0\0S]\0"s, Form::k8Bit, false, "[\0\0S]\0"s},
    {"a stray zero in 8-bit text is no UTF-16", "[GENERAL]\r\nK=\0\r\n"s, Form::k8Bit, false,
     "[GENERAL]\r\nK=\0\r\n"s},
    {"two bytes without a zero", "K=", Form::k8Bit, false, "K="},
};

// Form, mark and text are checked apart, each tagged with the row's label, so a failure shows
// which part and which row went wrong.
TEST(FileEncoding, ReadsThroughTheMark) {
  for (const DecodeCase& c : kDecodeCases) {
    const FileEncoding encoding = FileEncoding::of(c.bytes);
    EXPECT_EQ(encoding.form(), c.form) << c.name;
    EXPECT_EQ(encoding.marked(), c.marked) << c.name;
    EXPECT_EQ(encoding.decode(c.bytes), c.text) << c.name;
  }
}

// Whatever a file holds, read and written back unchanged it is the same file.
TEST(FileEncoding, WritesEveryFileBackAsItCame) {
  // Even odd rows, such as a lone surrogate or a trailing half character, must come back byte for
  // byte after decode then encode.
  for (const DecodeCase& c : kDecodeCases) {
    const FileEncoding encoding = FileEncoding::of(c.bytes);
    EXPECT_EQ(encoding.encode(encoding.decode(c.bytes)), c.bytes) << c.name;
  }
  // Every 16-bit code unit, surrogates included, low byte first after the mark: 2 + 65536 × 2 =
  // 131074 bytes that must survive the round trip.
  std::string everyUnit = "\xFF\xFE";
  for (int unit = 0; unit < 0x10000; ++unit) {
    everyUnit += static_cast<char>(unit & 0xFF);
    everyUnit += static_cast<char>(unit >> 8);
  }
  const FileEncoding utf16 = FileEncoding::of(everyUnit);
  EXPECT_EQ(utf16.encode(utf16.decode(everyUnit)), everyUnit);
  // The same units with the high byte first, after the big-endian mark.
  std::string everyUnitBe = "\xFE\xFF";
  for (int unit = 0; unit < 0x10000; ++unit) {
    everyUnitBe += static_cast<char>(unit >> 8);
    everyUnitBe += static_cast<char>(unit & 0xFF);
  }
  const FileEncoding utf16Be = FileEncoding::of(everyUnitBe);
  EXPECT_EQ(utf16Be.encode(utf16Be.decode(everyUnitBe)), everyUnitBe);
}

// Text whose characters would hide the zero bytes that tell a file without a mark gets the mark:
// the file must still read as the UTF-16 it is.
TEST(FileEncoding, AFileWithoutAMarkGetsOneRatherThanReadAsSomethingElse) {
  const FileEncoding bare = FileEncoding::of("K\0=\0"s);
  const std::string cjk = "\xE4\xB8\x80\xE4\xB8\x80";  // U+4E00 twice: 00 4E in little-endian
  // The expected bytes start with the little-endian mark, which the bare file did not have.
  const std::string bytes = bare.encode("K=" + cjk);
  EXPECT_EQ(bytes, "\xFF\xFEK\0=\0\0\x4E\0\x4E"s);
  EXPECT_EQ(FileEncoding::of(bytes).decode(bytes), "K=" + cjk);
}

TEST(FileEncoding, TextWrittenIntoAUtf16FileBecomesUtf16) {
  // A file holding only a mark still fixes the form, and encode puts that mark before the text it
  // writes.
  const FileEncoding utf16 = FileEncoding::of("\xFF\xFE"s);
  EXPECT_EQ(utf16.encode("K=\xC3\xA9\xF0\x9F\x98\x80\r\n"),
            "\xFF\xFEK\0=\0\xE9\0\x3D\xD8\x00\xDE\r\0\n\0"s);
  // Bytes that are no UTF-8 stand for U+0080 to U+00FF; nothing is lost or merged.
  EXPECT_EQ(utf16.encode("\xE9t\xC3"), "\xFF\xFE\xE9\0t\0\xC3\0"s);
  EXPECT_EQ(utf16.encode("\xC0\x80"), "\xFF\xFE\xC0\0\x80\0"s);  // an overlong NUL
  EXPECT_EQ(FileEncoding::of("\xFE\xFF"s).encode("K=\xC3\xA9\r\n"),
            "\xFE\xFF\0K\0=\0\xE9\0\r\0\n"s);
  // Unmarked UTF-16 stays unmarked when the text keeps its zero bytes visible, and the byte order
  // follows where the zero stood in the probe bytes.
  EXPECT_EQ(FileEncoding::of("K\0"s).encode("K=v"), "K\0=\0v\0"s);
  EXPECT_EQ(FileEncoding::of("\0K"s).encode("K=v"), "\0K\0=\0v"s);
  EXPECT_EQ(FileEncoding::of("\xEF\xBB\xBF").encode("K=v"), "\xEF\xBB\xBFK=v");
  // A default-made FileEncoding passes the text through as 8-bit bytes, with no mark.
  EXPECT_EQ(FileEncoding().encode("K=\xE9"), "K=\xE9");
}

}  // namespace
}  // namespace tikla
