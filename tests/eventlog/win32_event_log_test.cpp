// The Windows event log for real, under Wine: the event source's registry entry and message
// file as the event-log module installs them, and the events it writes. Wine keeps no log to
// read back, but with WINEDEBUG=+eventlog it traces every ReportEventW call (type, identifier,
// insertion string) to the process's standard error, where wine_event_trace.sh reads it.
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/event_reporter.h"
#include "platform/event_log.h"
#include "platform/files.h"
#include "platform/win32/win32_event_log.h"
#include "platform/win32/win32_support.h"
#include "ui/headless/headless_controls.h"

namespace tikla {
namespace {

constexpr const wchar_t* kSourceKey =
    L"SYSTEM\\CurrentControlSet\\Services\\Eventlog\\Application\\Tikla";

std::wstring SystemMessageFile() {
  wchar_t root[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"SystemRoot", root, MAX_PATH);
  return std::wstring(root, n) + L"\\System32\\myEvtLog.dll";
}

std::wstring BesideThisProgram(const std::wstring& name) {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  return folder.substr(0, folder.rfind(L'\\') + 1) + name;
}

std::optional<std::string> FileBytes(const std::wstring& path) {
  win32::UniqueFile file(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return std::nullopt;
  std::string bytes;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr) && n > 0) bytes.append(buffer, n);
  return bytes;
}

// A value of the source's key: its type and its bytes as stored.
struct Value {
  DWORD type = 0;
  std::string bytes;
};

std::optional<Value> ReadValue(const wchar_t* name) {
  win32::UniqueKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSourceKey, 0, KEY_QUERY_VALUE, key.out()) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  Value value;
  char data[1024];
  DWORD size = sizeof data;
  if (RegQueryValueExW(key.get(), name, nullptr, &value.type, reinterpret_cast<BYTE*>(data),
                       &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  value.bytes.assign(data, size);
  return value;
}

std::string WideBytesWithZero(const std::wstring& text) {
  return std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * 2);
}

class Win32EventSourceTest : public ::testing::Test {
 protected:
  void SetUp() override { Forget(); }
  void TearDown() override { Forget(); }
  static void Forget() {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kSourceKey);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kSourceKey);
    DeleteFileW(SystemMessageFile().c_str());
  }

  Win32EventLog log;
  std::unique_ptr<FileSystem> files = makePlatformFileSystem();
  ui::headless::HeadlessCheckBox cbEventLog{"Event Log"};
  EventReporter reporter{log, *files, cbEventLog};
};

TEST_F(Win32EventSourceTest, InstallingWritesBothValuesAndReplacesTheSystemFoldersMessageFile) {
  // An older file of that name is replaced.
  {
    win32::UniqueFile old(CreateFileW(SystemMessageFile().c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(old);
  }
  cbEventLog.setChecked(true);
  reporter.InstallEventSource();

  const auto messageFile = ReadValue(L"EventMessageFile");
  ASSERT_TRUE(messageFile);
  EXPECT_EQ(messageFile->type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(messageFile->bytes, WideBytesWithZero(SystemMessageFile()));
  EXPECT_EQ(win32::narrowAnsi(SystemMessageFile()), "C:\\windows\\System32\\myEvtLog.dll");
  const auto types = ReadValue(L"TypesSupported");
  ASSERT_TRUE(types);
  EXPECT_EQ(types->type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(types->bytes, std::string("\x0D\0\0\0", 4));

  const auto built = FileBytes(BesideThisProgram(L"myEvtLog.dll"));
  ASSERT_TRUE(built);
  EXPECT_EQ(FileBytes(SystemMessageFile()), built);
}

TEST_F(Win32EventSourceTest, WithTheSwitchOffNothingIsInstalled) {
  reporter.InstallEventSource();
  EXPECT_FALSE(ReadValue(L"EventMessageFile"));
  EXPECT_FALSE(FileBytes(SystemMessageFile()));
}

TEST_F(Win32EventSourceTest, AMissingLibraryLeavesTheEntryNamingTheSystemFolder) {
  log.installSource("Tikla", win32::narrowAnsi(SystemMessageFile()),
                    win32::narrowAnsi(BesideThisProgram(L"missing.dll")));
  const auto messageFile = ReadValue(L"EventMessageFile");
  ASSERT_TRUE(messageFile);
  EXPECT_EQ(messageFile->bytes, WideBytesWithZero(SystemMessageFile()));
  EXPECT_FALSE(FileBytes(SystemMessageFile()));
}

// A key name beyond the registry's 255 characters cannot be created, as a key without the right
// to write cannot: the error names the first value, and the library is not copied.
TEST_F(Win32EventSourceTest, AKeyThatCannotBeCreatedIsReportedAndNothingIsCopied) {
  std::string message;
  try {
    log.installSource(std::string(300, 'x'), win32::narrowAnsi(SystemMessageFile()),
                      win32::narrowAnsi(BesideThisProgram(L"myEvtLog.dll")));
  } catch (const std::runtime_error& e) {
    message = e.what();
  }
  EXPECT_EQ(message, "Failed to set data for 'EventMessageFile'");
  EXPECT_FALSE(FileBytes(SystemMessageFile()));
}

// The module over the real log, with a repeated time-out that is not written. Wine's trace of
// it is checked by wine_event_trace.sh, which runs it alone with TIKLA_EVENT_PROBE=1.
TEST(EventLogProbe, Writes) {
  if (!std::getenv("TIKLA_EVENT_PROBE")) GTEST_SKIP() << "run by wine_event_trace.sh";
  Win32EventLog log;
  const auto files = makePlatformFileSystem();
  ui::headless::HeadlessCheckBox cbEventLog{"Event Log"};
  cbEventLog.setChecked(true);
  EventReporter reporter(log, *files, cbEventLog);
  reporter.EventReset();
  reporter.EventReportServer(kEventTimeout, " Lab[127.0.0.1]");
  reporter.EventReportServer(kEventTimeout, " Other[127.0.0.2]");
  reporter.EventReportOk(" Lab[127.0.0.1]");
  reporter.EventReportPlain(kEventStop);
}

}  // namespace
}  // namespace tikla
