/*
 * Checks IniFile, which parses settings text held in memory. It covers reads by section and key
 * with case and blanks ignored and one pair of quotes stripped, and writes that change a value in
 * place or append a key or section while every other byte stays. It also covers a byte-exact
 * text() after an unchanged parse, whyNoSettings for text holding control characters, and
 * keyNames. Read and write rules sit in tables run by one loop each, with the case name streamed
 * into any failure. The last test checks the in-memory state after each write against a fresh
 * parse of the resulting text.
 */
#include "ini/ini_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace tikla {
namespace {

// One read: file is the whole text given to the IniFile constructor, and expected is std::nullopt
// where the key must count as absent, which differs from an empty value.
struct ReadCase {
  const char* name;
  std::string file;
  const char* section;
  const char* key;
  std::optional<std::string> expected;
};

// Worked quote example: the value ""x"" loses only its outer pair and reads as "x". A lone quote
// or an unmatched pair keeps its quote characters. Lines may end in LF, CR LF or a lone CR, and
// the last case mixes two styles in one text.
const ReadCase kReadCases[] = {
    {"names ignore case", "[General]\r\nInterval=5\r\n", "GENERAL", "iNTERVAL", "5"},
    {"names ignore blanks", "  [ GENERAL ]  \r\n\t INTERVAL \t=  60  \r\n", "GENERAL", " INTERVAL ",
     "60"},
    {"double quotes removed, inner blanks kept", "[S]\nK=  \"  a b  \"  \n", "S", "K", "  a b  "},
    {"single quotes removed", "[S]\nK='x'\n", "S", "K", "x"},
    {"unlike quotes kept", "[S]\nK=\"x'\n", "S", "K", "\"x'"},
    {"only one pair removed", "[S]\nK=\"\"x\"\"\n", "S", "K", "\"x\""},
    {"a lone quote is kept", "[S]\nK=\"\n", "S", "K", "\""},
    {"empty value is present", "[S]\nK=\n", "S", "K", ""},
    {"value holds further '='", "[S]\nK=a=b\n", "S", "K", "a=b"},
    {"key before any section ignored", "K=1\r\n[S]\r\n", "S", "K", std::nullopt},
    {"key of another section not seen", "[A]\nK=1\n[B]\n", "B", "K", std::nullopt},
    {"first key of a name wins", "[S]\nK=1\nk=2\n", "S", "K", "1"},
    {"first section of a name wins", "[S]\nK=1\n[s]\nK=2\n", "S", "K", "1"},
    {"keys of a repeated section are not the first's", "[S]\nA=1\n[T]\n[ s ]\nB=2\n", "S", "B",
     std::nullopt},
    {"comment line is no key", "[S]\n;K=1\n", "S", ";K", std::nullopt},
    {"line without '=' is no key", "[S]\nK\n", "S", "K", std::nullopt},
    {"last line without line end", "[S]\nK=v", "S", "K", "v"},
    {"text after the header's bracket ignored", "[S] ; note\nK=1\n", "S", "K", "1"},
    {"absent section", "[S]\nK=1\n", "T", "K", std::nullopt},
    {"absent key", "[S]\nK=1\n", "S", "L", std::nullopt},
    {"8-bit bytes as they are", "[S]\nK=\xE9t\xE9\n", "S", "K", "\xE9t\xE9"},
    {"CR alone ends a line", "[S]\rA=1\rK=v\r", "S", "K", "v"},
    {"CR alone and CR LF mixed", "[T]\r\nK=0\r[S]\rK=v\r\n", "S", "K", "v"},
};

TEST(IniFileRead, FollowsPrivateProfileRules) {
  for (const ReadCase& c : kReadCases) {
    // Each case builds a fresh IniFile, so no case sees another's state.
    EXPECT_EQ(IniFile(c.file).read(c.section, c.key), c.expected) << c.name;
  }
}

// 2047 characters is the longest value read returns: longer holds 2051 characters and reads as its
// first 2047, all 'b'.
TEST(IniFileRead, CutsValuesTo2047Characters) {
  const std::string exact(2047, 'a');
  const std::string longer = std::string(2047, 'b') + "cdef";
  EXPECT_EQ(IniFile("[S]\nK=" + exact + "\n").read("S", "K"), exact);
  EXPECT_EQ(IniFile("[S]\nK=" + longer + "\n").read("S", "K"), std::string(2047, 'b'));
  // Quotes go first, then the cut.
  EXPECT_EQ(IniFile("[S]\nK=\"" + longer + "\"\n").read("S", "K"), std::string(2047, 'b'));
}

// One write: after is the exact text expected once value is written into before, which fixes where
// a new key or section goes and which line end it takes.
struct WriteCase {
  const char* name;
  std::string before;
  const char* section;
  const char* key;
  std::string value;
  std::string after;
};

// A new key goes after its section's last key line, ahead of blank and comment lines. A missing
// section is appended at the end with the style of the first line end found, and an empty file
// gets CR LF.
const WriteCase kWriteCases[] = {
    {"in place, every other byte kept",
     "; settings\r\n[GENERAL]\r\nINTERVAL=60\r\n\r\nUNKNOWN=x\r\n[OTHER]\r\nINTERVAL=1\r\n",
     "GENERAL", "INTERVAL", "30",
     "; settings\r\n[GENERAL]\r\nINTERVAL=30\r\n\r\nUNKNOWN=x\r\n[OTHER]\r\nINTERVAL=1\r\n"},
    {"in place keeps the blanks around '='", "[S]\n Key = old value \n", "S", "KEY", "new",
     "[S]\n Key = new\n"},
    {"in place keeps the stored names' case", "[general]\r\ninterval=1\r\n", "GENERAL", "INTERVAL",
     "2", "[general]\r\ninterval=2\r\n"},
    {"in place with an empty value", "[S]\nK=v\n", "S", "K", "", "[S]\nK=\n"},
    {"in place on an unterminated last line", "[S]\nK=v", "S", "K", "w", "[S]\nK=w"},
    {"new key after the section's last key", "[S]\r\nA=1\r\n\r\n; about T\r\n[T]\r\nB=2\r\n", "S",
     "C", "3", "[S]\r\nA=1\r\nC=3\r\n\r\n; about T\r\n[T]\r\nB=2\r\n"},
    {"new key in the first section of a name", "[S]\nA=1\n[T]\nC=0\n[s]\nB=2\n", "S", "B", "3",
     "[S]\nA=1\nB=3\n[T]\nC=0\n[s]\nB=2\n"},
    {"a comment is no key line", "[S]\nA=1\n;X=2\n", "S", "B", "3", "[S]\nA=1\nB=3\n;X=2\n"},
    {"new key in a section without keys", "[S]\n\n[T]\n", "S", "K", "v", "[S]\nK=v\n\n[T]\n"},
    {"new key after an unterminated last line", "[S]\nA=1", "S", "B", "2", "[S]\nA=1\nB=2\n"},
    {"key before any section is not the key", "K=1\r\n[S]\r\n", "S", "K", "2",
     "K=1\r\n[S]\r\nK=2\r\n"},
    {"new section at the end, CR LF", "[S]\r\nA=1\r\n", "T", "K", "v",
     "[S]\r\nA=1\r\n[T]\r\nK=v\r\n"},
    {"new section at the end, LF", "[S]\nA=1\n", "T", "K", "v", "[S]\nA=1\n[T]\nK=v\n"},
    {"new section after an unterminated last line", "[S]\nA=1", "T", "K", "v",
     "[S]\nA=1\n[T]\nK=v\n"},
    {"new file ends lines with CR LF", "", "GENERAL", "K", "v", "[GENERAL]\r\nK=v\r\n"},
    {"the first line end sets the style", "[S]\r\nA=1\nB=2\r\n", "S", "C", "3",
     "[S]\r\nA=1\nB=2\r\nC=3\r\n"},
    {"a line break cuts the value", "[S]\r\nK=1\r\n", "S", "K", "a\r\n[X]", "[S]\r\nK=a\r\n"},
    {"8-bit bytes kept", "[S]\n\xE9t\xE9=\xFF\n", "S", "K", "\xE0",
     "[S]\n\xE9t\xE9=\xFF\nK=\xE0\n"},
    {"CR line ends: in place", "[S]\rK=1\rL=2\r", "S", "K", "3", "[S]\rK=3\rL=2\r"},
    {"CR line ends: new key and section end with CR", "[S]\rK=1\r", "S", "L", "2",
     "[S]\rK=1\rL=2\r"},
    {"CR line ends: new section", "[S]\rK=1", "T", "K", "2", "[S]\rK=1\r[T]\rK=2\r"},
};

TEST(IniFileWrite, ChangesOnlyWhatItMust) {
  for (const WriteCase& c : kWriteCases) {
    IniFile file(c.before);
    file.write(c.section, c.key, c.value);
    EXPECT_EQ(file.text(), c.after) << c.name;
    // A stored value stops at its first CR or LF, so the expected read is value cut there. For
    // a\r\n[X], find_first_of gives 1 and the read is a; with no line break, npos keeps the whole
    // value.
    EXPECT_EQ(file.read(c.section, c.key), c.value.substr(0, c.value.find_first_of("\r\n")))
        << c.name;
  }
}

TEST(IniFileWrite, ParsingAndSerialisingKeepsEveryByte) {
  using namespace std::string_literals;
  // The s suffix builds std::string literals, so the embedded \0 stays in the string instead of
  // ending it. The set covers empty text, blank lines, a missing last line end, a lone CR and a
  // header without its closing bracket.
  const std::string odd[] = {""s,         "\n\n"s, "no line end"s,  "\r\n\r\n[S]"s,
                             "a\rb\r\n"s, "\r"s,   "[S]\nK=\0v\n"s, "[S\nK=1\n   \n"s};
  for (const std::string& bytes : odd) EXPECT_EQ(IniFile(bytes).text(), bytes);
  // Every before text of the write table must also survive an unchanged parse byte for byte.
  for (const WriteCase& c : kWriteCases) EXPECT_EQ(IniFile(c.before).text(), c.before) << c.name;
}

// Text with a control character no text file holds is no settings file; blanks, the line ends and
// an old editor's end-of-file mark are text.
TEST(IniFileText, WhyNoSettingsNamesTheFirstCharacterThatIsNoText) {
  using namespace std::string_literals;
  const struct {
    std::string text;
    std::optional<std::string> why;
  } cases[] = {
      {"", std::nullopt},
      {"[S]\r\nK=\t\v\f\xE9\x7F\r\n\x1A", std::nullopt},
      {"[GEN\0ERAL]\r\n"s, "character 0x00 in line 1"},
      {"[S]\rK=1\rL=\x01\n"s, "character 0x01 in line 3"},
      {"[S]\r\n\r\nK=\x1B[0m\r\n"s, "character 0x1B in line 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(IniFile::whyNoSettings(c.text), c.why) << c.text;
}

TEST(IniFileRead, KeyNamesOfTheFirstSectionFolded) {
  // The name s matches the first [S]. Its names come back lower-cased, with se00 once despite two
  // spellings and the blanks of Se01 trimmed. The comment line is skipped, and SE03 of [T] and
  // SE04 of the later [s] are left out.
  const IniFile file("[S]\nSE00=a\nse00=b\n Se01 =c\n;SE02=d\n[T]\nSE03=e\n[s]\nSE04=f\n");
  std::vector<std::string> names = file.keyNames("s");
  // Sorted so the comparison does not depend on the order keyNames returns.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"se00", "se01"}));
  EXPECT_TRUE(file.keyNames("U").empty());
}

TEST(IniFileWrite, ManyKeysLandInTheirSectionsInOrder) {
  IniFile file("[GENERAL]\r\nINTERVAL=60\r\n");
  for (int i = 0; i < 3; ++i) {
    // Writes to SERVER and LOCATION alternate, yet each section is created once, at the end in
    // order of its first write, and later keys follow that section's last key.
    file.write("SERVER", "SE0" + std::to_string(i), "host" + std::to_string(i));
    file.write("LOCATION", "LO0" + std::to_string(i), "1place" + std::to_string(i));
  }
  // Written last, NO_SERVERS still lands in GENERAL right after INTERVAL, ahead of the sections
  // added meanwhile.
  file.write("GENERAL", "NO_SERVERS", "3");
  EXPECT_EQ(file.text(),
            "[GENERAL]\r\nINTERVAL=60\r\nNO_SERVERS=3\r\n"
            "[SERVER]\r\nSE00=host0\r\nSE01=host1\r\nSE02=host2\r\n"
            "[LOCATION]\r\nLO00=1place0\r\nLO01=1place1\r\nLO02=1place2\r\n");
}

// Whatever was written, the file reads as its text would read afresh: names that the file reads
// otherwise than they were meant ('=' in a key, ']' in a section, a leading ';' or '[') included.
TEST(IniFileWrite, ReadsAgreeWithTheTextAfterEveryWrite) {
  // A section and key to write; the same list serves as probes for reading.
  struct Step {
    const char* section;
    const char* key;
  };
  // Some names read back otherwise than written: K=X splits at its '=', a]b ends at its ']', and
  // ;C and [U] begin a comment or a header. s with " a " matches S and A by the folding rules, and
  // T/B is written twice.
  const Step steps[] = {{"S", "A"},   {"T", "B"},   {"S", "C"}, {"S", "K=X"}, {"S", "K"},
                        {"S", ";C"},  {"a]b", "D"}, {"A", "E"}, {"S", "[U]"}, {"U", "F"},
                        {"s", " a "}, {"V", "G"},   {"T", "B"}, {"[W]", "H"}, {"W", "I"}};
  // The start text has a leading comment, a later [s] repeating S and a last line without a line
  // end, so an append must supply one.
  IniFile file("; header\n[S]\nA=0\n[T]\n[s]\nZ=9");
  int n = 0;
  for (const Step& step : steps) {
    file.write(step.section, step.key, "v" + std::to_string(n++));
    // A fresh parse of the text is the reference: after each write, file's in-memory state must
    // give the same read for every probe.
    const IniFile fresh(file.text());
    for (const Step& probe : steps) {
      // Each probe's own key plus A, K, Z and D, which the start text or the odd writes touch.
      for (const char* key : {probe.key, "A", "K", "Z", "D"}) {
        EXPECT_EQ(file.read(probe.section, key), fresh.read(probe.section, key))
            << "after " << step.section << "/" << step.key << ", reading " << probe.section << "/"
            << key << " in\n"
            << file.text();
      }
    }
  }
}

}  // namespace
}  // namespace tikla
