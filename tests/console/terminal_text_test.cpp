// What the console front-end prints of a log line.
#include <gtest/gtest.h>

#include <string>

#include "ui/console/terminal_text.h"

namespace tikla::console {
namespace {

struct TextCase {
  std::string line;
  std::string shown;
};

class TerminalTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TerminalTextTest, ControlCharactersAreShownEscapedAndTheRestUnchanged) {
  EXPECT_EQ(TerminalText(GetParam().line), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TerminalTextTest,
    ::testing::Values(
        // A reference identifier that clears the screen, and one that retitles the terminal.
        TextCase{"#1, S=\x1b[2J, LI=0", "#1, S=\\x1b[2J, LI=0"},
        TextCase{"S=\x1b]0;x\x07", "S=\\x1b]0;x\\x07"},
        // Every control character, the lowest and highest, and DEL.
        TextCase{std::string("a\0b", 3), "a\\x00b"}, TextCase{"\x1f\t\r\n", "\\x1f\\x09\\x0d\\x0a"},
        TextCase{"\x7f", "\\x7f"},
        // C1 controls: the 8-bit CSI as UTF-8 and as a lone byte.
        TextCase{"S=\xc2\x9bK", "S=\\xc2\\x9bK"}, TextCase{"\x9bK", "\\x9bK"},
        // Bytes that are no UTF-8: Latin-1, a cut sequence, an overlong slash, a surrogate.
        TextCase{"Z\xfcrich", "Z\\xfcrich"}, TextCase{"\xe2\x82", "\\xe2\\x82"},
        TextCase{"\xc0\xaf", "\\xc0\\xaf"}, TextCase{"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        // Printable text, the space, a backslash and UTF-8 up to four bytes pass as they are.
        TextCase{"T5=12.12.2026 12:00:02.573 (2.500s) ", "T5=12.12.2026 12:00:02.573 (2.500s) "},
        TextCase{"Büro ~\\x", "Büro ~\\x"},
        TextCase{"\xc2\xa0\xe2\x82\xac\xf0\x9f\x95\x90", "\xc2\xa0\xe2\x82\xac\xf0\x9f\x95\x90"},
        TextCase{"", ""}));

}  // namespace
}  // namespace tikla::console
