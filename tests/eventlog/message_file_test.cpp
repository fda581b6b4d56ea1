// The message file: a text for each event identifier the program writes, showing its insertion
// string, found by the identifier alone as the Event Viewer looks it up.
#include <string>

#include <gtest/gtest.h>

#include "app/event_messages.h"
#include "platform/win32/win32_support.h"

namespace tikla {
namespace {

std::wstring BesideThisProgram(const std::wstring& name) {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  return folder.substr(0, folder.rfind(L'\\') + 1) + name;
}

class MessageFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = LoadLibraryExW(BesideThisProgram(L"myEvtLog.dll").c_str(), nullptr,
                              LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(library_, nullptr) << win32::errorMessage(GetLastError());
  }
  void TearDown() override {
    if (library_) FreeLibrary(library_);
  }
  // The message `id` with `insertion` as %1; nothing when there is no such message.
  std::optional<std::wstring> format(DWORD id, const std::wstring& insertion) const {
    const DWORD_PTR arguments[] = {reinterpret_cast<DWORD_PTR>(insertion.c_str())};
    wchar_t text[1024];
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, library_, id, 0,
                       text, 1024, reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(arguments)));
    if (n == 0) return std::nullopt;
    return std::wstring(text, n);
  }

  HMODULE library_ = nullptr;
};

TEST_F(MessageFileTest, EveryIdentifierOfTheTableHasATextShowingItsInsertionString) {
  for (DWORD id = 0; id < kEventMessages.size(); ++id) {
    const std::wstring insertion = win32::widen(kEventMessages[id].text) + L":  Lab[127.0.0.1]";
    const auto text = format(id, insertion);
    ASSERT_TRUE(text) << "message " << id << ": " << win32::errorMessage(GetLastError());
    EXPECT_NE(text->find(insertion), std::wstring::npos) << "message " << id;
    // Beyond the bare insertion string, each event says in words what happened.
    if (id > 0) {
      EXPECT_GT(text->size(), insertion.size() + 10) << "message " << id;
    }
  }
}

TEST_F(MessageFileTest, NoTextLiesBeyondTheTableOrUnderAnErrorSeverity) {
  EXPECT_FALSE(format(static_cast<DWORD>(kEventMessages.size()), L"x"));
  EXPECT_FALSE(format(0xC0000007, L"x"));
}

}  // namespace
}  // namespace tikla
