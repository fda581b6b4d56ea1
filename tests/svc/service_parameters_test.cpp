// tiklasvc's steps: the system's name, the command line, the path, and the four lines around the
// registry write.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "svc/service_parameters.h"

namespace tiklasvc {
namespace {

// One row of the table: the platform and the major and minor version given to OperatingSystemName,
// and the name it must return.
struct SystemCase {
  unsigned long platform, major, minor;
  const char* name;
};

// Version 4.10 names WIN98 whatever the platform, even 0, 2 and 7. Otherwise platform 0 gives
// WIN32S, 1 gives WIN95 and 2 gives WIN NT whatever the version, and platform 3 gives an empty
// name.
TEST(OperatingSystemNameTest, ThePlatformNamesTheSystemAndVersion4Point10IsWin98) {
  const SystemCase cases[] = {
      {0, 3, 11, "WIN32S"}, {1, 4, 0, "WIN95"},   {1, 4, 10, "WIN98"},  {1, 4, 90, "WIN95"},
      {2, 4, 0, "WIN NT"},  {2, 10, 0, "WIN NT"}, {2, 4, 10, "WIN98"},  {3, 10, 0, ""},
      {0, 4, 10, "WIN98"},  {7, 4, 10, "WIN98"},  {2, 5, 10, "WIN NT"}, {1, 3, 10, "WIN95"},
  };
  for (const auto& c : cases) {
    // The streamed platform and version tell which row failed.
    EXPECT_EQ(OperatingSystemName(c.platform, c.major, c.minor), c.name)
        << c.platform << " " << c.major << "." << c.minor;
  }
}

struct ArgumentCase {
  const char* commandLine;
  const char* first;
};

// The program's own name is always skipped, quoted or not. Quotes group blanks even in the middle
// of a word and are dropped. A quote left open runs to the end of the line. A pair of quotes with
// nothing between them is an empty first argument.
TEST(FirstArgumentTest, BlanksSeparateAndQuotesGroupAndAreDropped) {
  const ArgumentCase cases[] = {
      {"tiklasvc.exe", ""},
      {"tiklasvc.exe   ", ""},
      {"tiklasvc.exe c:\\tikla", "c:\\tikla"},
      {"tiklasvc.exe c:\\tikla d:\\other", "c:\\tikla"},
      {"tiklasvc.exe\tc:\\tikla", "c:\\tikla"},
      {"tiklasvc.exe c:\\my programs\\tikla", "c:\\my"},
      {"tiklasvc.exe \"c:\\my programs\\tikla\"", "c:\\my programs\\tikla"},
      {"tiklasvc.exe c:\\\"my programs\"\\tikla", "c:\\my programs\\tikla"},
      // A backslash before a quote escapes nothing.
      {"tiklasvc.exe \"c:\\my programs\\\" next", "c:\\my programs\\"},
      {"tiklasvc.exe \"\" c:\\tikla", ""},
      {"\"C:\\Program Files\\tiklasvc.exe\" c:\\tikla", "c:\\tikla"},
      {"\"C:\\Program Files\\tiklasvc.exe\"", ""},
      {"tiklasvc.exe \"c:\\open quote", "c:\\open quote"},
  };
  for (const auto& c : cases) EXPECT_EQ(FirstArgument(c.commandLine), c.first) << c.commandLine;
}

// The cut keeps the first 255 characters: 300 capital X come back as 255 small x.
TEST(InstallationDirectoryTest, OnlyAToZIsLoweredTheLengthIsCutAndNothingGivesTheDefault) {
  EXPECT_EQ(InstallationDirectory(""), "c:\\program\\brannholm\\tikla");
  EXPECT_EQ(InstallationDirectory("D:\\Apps\\TIKLA"), "d:\\apps\\tikla");
  // Letters of the code page beyond A-Z stay as they are (0xC4 is A with diaeresis in 1252).
  EXPECT_EQ(InstallationDirectory("C:\\\xC4pfel\\Z"), "c:\\\xC4pfel\\z");
  // A trailing backslash is kept; ProgramPath then doubles it.
  EXPECT_EQ(InstallationDirectory("c:\\tikla\\"), "c:\\tikla\\");
  EXPECT_EQ(InstallationDirectory(std::string(300, 'X')), std::string(255, 'x'));
}

// "\tikla.exe" is 10 characters: 245 + 10 = 255 fits whole, while 250 + 10 = 260 is cut back to
// 255, which leaves "\tikl".
TEST(ProgramPathTest, TheNameIsAppendedAsItIsAndTheWholeIsCutAt255) {
  EXPECT_EQ(ProgramPath("c:\\tikla"), "c:\\tikla\\tikla.exe");
  EXPECT_EQ(ProgramPath("c:\\tikla\\"), "c:\\tikla\\\\tikla.exe");
  EXPECT_EQ(ProgramPath(std::string(245, 'a')), std::string(245, 'a') + "\\tikla.exe");
  EXPECT_EQ(ProgramPath(std::string(250, 'a')), std::string(250, 'a') + "\\tikl");
}

// Records the value written and what had been printed by then.
class FakeKey final : public ParametersKey {
 public:
  // printed_ refers to the test's output string, so the key sees what had been printed at the
  // moment of the write. That string must outlive the key.
  explicit FakeKey(const std::string& printed, bool works) : printed_(printed), works_(works) {}
  // Records each path and the output so far, then reports success or failure as the case asks.
  bool writeApplication(const std::string& path) override {
    written.push_back(path);
    printedBefore = printed_;
    return works_;
  }
  std::vector<std::string> written;
  std::string printedBefore;

 private:
  const std::string& printed_;
  bool works_;
};

struct RunCase {
  const char* name;
  bool keyWorks;
  int exitCode;
  const char* lastLine;
};

class RunTest : public ::testing::TestWithParam<RunCase> {};

// printedBefore holds only the first two lines, so the registry is written after the system's name
// and before the Directory line is printed.
TEST_P(RunTest, FourLinesWithTheRegistryWrittenBeforeTheDirectory) {
  std::string out;
  FakeKey key(out, GetParam().keyWorks);
  // The capital letters in the argument come back lowered in both the printed path and the written
  // path.
  const int code = RunTiklasvc("WIN NT", "tiklasvc.exe C:\\Tikla", key,
                               [&](std::string_view text) { out += text; });
  EXPECT_EQ(out,
            std::string("Operating system: WIN NT\r\n\r\nDirectory: c:\\tikla\\tikla.exe\r\n") +
                GetParam().lastLine + "\r\n");
  EXPECT_EQ(key.written, std::vector<std::string>{"c:\\tikla\\tikla.exe"});
  EXPECT_EQ(key.printedBefore, "Operating system: WIN NT\r\n\r\n");
  EXPECT_EQ(code, GetParam().exitCode);
}

// A failed write is told by the exit code as well as the last line, so that a script can act.
INSTANTIATE_TEST_SUITE_P(Outcomes, RunTest,
                         ::testing::Values(RunCase{"Written", true, 0, "Write OK"},
                                           RunCase{"Failed", false, 1, "Write to registry failed"}),
                         [](const auto& c) { return std::string(c.param.name); });

// The path is 250 + 5 = 255 characters. Adding "Directory: " (11 characters) gives 266, which is
// cut to 255, so the line loses the path's last 11 characters while the registry gets the whole
// path.
TEST(RunEdgeTest, AnUnknownSystemLeavesTheNameEmptyAndTheDirectoryLineIsCutAt255) {
  std::string out;
  FakeKey key(out, true);
  RunTiklasvc("", "tiklasvc.exe " + std::string(250, 'a'), key,
              [&](std::string_view t) { out += t; });
  const std::string path = std::string(250, 'a') + "\\tikl";
  EXPECT_EQ(key.written, std::vector<std::string>{path});
  EXPECT_EQ(out, "Operating system: \r\n\r\n" + ("Directory: " + path).substr(0, 255) +
                     "\r\nWrite OK\r\n");
}

}  // namespace
}  // namespace tiklasvc
