// tiklasvc.exe run for real: its output byte for byte, its exit code, and the value it left in
// the registry (of this Wine prefix, where the tests run with administrators' rights).
#include <windows.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "svc/service_parameters.h"

namespace tiklasvc {
namespace {

// The program's path as Windows sees the build tree (drive Z: is the root under Wine).
std::string ProgramUnderTest() {
  std::string path = TIKLASVC_EXE;
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

struct Result {
  std::string output;
  DWORD exitCode = 0xFFFFFFFF;
};

// Runs tiklasvc with `arguments` and collects its standard output.
Result RunProgram(const std::string& arguments) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  EXPECT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process{};
  std::string commandLine = "\"" + ProgramUnderTest() + "\"" + arguments;
  Result result;
  const bool started = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &process);
  CloseHandle(writeEnd);
  EXPECT_TRUE(started) << commandLine;
  if (started) {
    char buffer[512];
    DWORD n = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0) {
      result.output.append(buffer, n);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &result.exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  CloseHandle(readEnd);
  return result;
}

// The value Application as stored: its type and its bytes, terminating zero included.
struct Stored {
  DWORD type = 0;
  std::string bytes;
};

std::optional<Stored> ReadApplication() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kParametersKey, 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  Stored stored;
  char data[1024];
  DWORD size = sizeof data;
  const LONG result = RegQueryValueExA(key, kApplicationValue, nullptr, &stored.type,
                                       reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS) return std::nullopt;
  stored.bytes.assign(data, size);
  return stored;
}

void DeleteServiceKey() {
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\tiklasvc");
}

struct ProgramCase {
  const char* name;
  const char* arguments;
  const char* path;
};

class TiklasvcRunTest : public ::testing::TestWithParam<ProgramCase> {
 protected:
  void TearDown() override { DeleteServiceKey(); }
};

// Each run starts without the service's key: the program creates it with the key above.
TEST_P(TiklasvcRunTest, PrintsFourLinesAndStoresThePathWithItsTerminatingZero) {
  DeleteServiceKey();
  const Result result = RunProgram(GetParam().arguments);
  const std::string path = GetParam().path;
  EXPECT_EQ(result.output,
            "Operating system: WIN NT\r\n\r\nDirectory: " + path + "\r\nWrite OK\r\n");
  EXPECT_EQ(result.exitCode, 0u);
  const auto stored = ReadApplication();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(stored->bytes, path + '\0');
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, TiklasvcRunTest,
    ::testing::Values(ProgramCase{"NoArgument", "", "c:\\program\\brannholm\\tikla\\tikla.exe"},
                      ProgramCase{"CapitalLetters", " D:\\Apps\\Brannholm\\TIKLA",
                                  "d:\\apps\\brannholm\\tikla\\tikla.exe"},
                      ProgramCase{"TrailingBackslash", " c:\\tikla\\", "c:\\tikla\\\\tikla.exe"},
                      ProgramCase{"QuotedBlanks", " \"C:\\My Programs\\Tikla\" ignored",
                                  "c:\\my programs\\tikla\\tikla.exe"},
                      ProgramCase{"UnquotedBlanks", " C:\\My Programs\\Tikla",
                                  "c:\\my\\tikla.exe"}),
    [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace tiklasvc
