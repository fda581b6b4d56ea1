// Looks at a running program's main window from outside, for the install test:
//   window_probe wait CAPTION SECONDS   exit 0 once a top-level window with that caption exists
//   window_probe running CAPTION        exit 0 when it exists now, 1 when not
//   window_probe hints CAPTION          prints the text of every tooltip of that window's process
//   (texts, type and click find CAPTION with blanks at its end not counted)
//   window_probe texts CAPTION          prints the text of each visible control of that window,
//                                       one a line, with its class: "Edit: pool.ntp.org"
//   window_probe type CAPTION TEXT      puts TEXT into the window's first visible edit field
//   window_probe click CAPTION ID       clicks the window's button with that identifier
//   window_probe list -                 prints the captions of the visible top-level windows
//   window_probe rights PATH            prints the owner and access list of a file or folder in
//                                       the system's string form, and then a line "keeps" when
//                                       the system keeps an access list set on a file there
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/win32_file_security.h"
#include "platform/win32/win32_support.h"

#include <aclapi.h>
#include <commctrl.h>

namespace {

using tikla::win32::narrow;
using tikla::win32::UniqueHandle;

struct RemoteMemoryTraits {
  struct Block {
    HANDLE process;
    void* address;
    bool operator!=(const Block& other) const { return address != other.address; }
  };
  static Block invalid() { return {nullptr, nullptr}; }
  static void close(Block block) { VirtualFreeEx(block.process, block.address, 0, MEM_RELEASE); }
};

// The tooltip windows of one process: top-level windows of the tooltip class.
std::vector<HWND> tooltipWindows(DWORD processId) {
  struct Search {
    DWORD processId;
    std::vector<HWND> found;
  } search{processId, {}};
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t className[64] = {};
        GetClassNameW(window, className, 64);
        if (owner == s->processId && _wcsicmp(className, TOOLTIPS_CLASSW) == 0)
          s->found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Tooltip messages carry pointers, which the system does not carry across processes: the
// record and its text buffer are placed in the other process's memory and read back.
int printHints(HWND mainWindow) {
  DWORD processId = 0;
  GetWindowThreadProcessId(mainWindow, &processId);
  UniqueHandle process(OpenProcess(
      PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_QUERY_INFORMATION, FALSE,
      processId));
  if (!process) return 2;
  constexpr size_t kTextChars = 1024;
  const size_t bytes = sizeof(TTTOOLINFOW) + kTextChars * sizeof(wchar_t);
  auto* remote = static_cast<char*>(
      VirtualAllocEx(process.get(), nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  if (!remote) return 2;
  tikla::win32::Unique<RemoteMemoryTraits> owner({process.get(), remote});
  auto* remoteText = reinterpret_cast<wchar_t*>(remote + sizeof(TTTOOLINFOW));

  for (HWND tooltip : tooltipWindows(processId)) {
    const auto count = static_cast<WPARAM>(SendMessageW(tooltip, TTM_GETTOOLCOUNT, 0, 0));
    for (WPARAM i = 0; i < count; ++i) {
      for (UINT message : {static_cast<UINT>(TTM_ENUMTOOLSW), static_cast<UINT>(TTM_GETTEXTW)}) {
        TTTOOLINFOW info{};
        if (message == TTM_GETTEXTW) {
          // Asks by the tool's identity, which the enumeration left in the remote record.
          ReadProcessMemory(process.get(), remote, &info, sizeof info, nullptr);
        }
        info.cbSize = sizeof info;
        info.lpszText = remoteText;
        std::vector<wchar_t> empty(kTextChars, L'\0');
        WriteProcessMemory(process.get(), remoteText, empty.data(), kTextChars * sizeof(wchar_t),
                           nullptr);
        WriteProcessMemory(process.get(), remote, &info, sizeof info, nullptr);
        SendMessageW(tooltip, message, message == TTM_GETTEXTW ? kTextChars : i,
                     reinterpret_cast<LPARAM>(remote));
        std::vector<wchar_t> text(kTextChars, L'\0');
        ReadProcessMemory(process.get(), remoteText, text.data(),
                          (kTextChars - 1) * sizeof(wchar_t), nullptr);
        if (text[0] != L'\0') {
          std::printf("%s\n", narrow(text.data()).c_str());
          break;
        }
      }
    }
  }
  return 0;
}

std::wstring rightsText(const std::wstring& path) {
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, nullptr, nullptr, &raw) != ERROR_SUCCESS) {
    return L"";
  }
  const tikla::win32::UniqueDescriptor descriptor(raw);
  return tikla::win32::descriptorText(raw);
}

// The rights of `path`; then whether a list set on a scratch file beside it reads back (Wine 8
// keeps none, and shows one made up from the Unix mode).
int printRights(const std::wstring& path) {
  const std::wstring text = rightsText(path);
  if (text.empty()) return 1;
  std::printf("%s\n", narrow(text).c_str());
  const std::wstring scratch = path.substr(0, path.find_last_of(L'\\') + 1) + L"rights-probe.tmp";
  CloseHandle(CreateFileW(scratch.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  const auto strict = tikla::win32::descriptorFromText(L"D:P(A;;FA;;;SY)");
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL list = nullptr;
  GetSecurityDescriptorDacl(strict.get(), &present, &list, &defaulted);
  std::wstring name = scratch;
  SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                        DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                        nullptr, list, nullptr);
  if (rightsText(scratch).ends_with(L"D:P(A;;FA;;;SY)")) std::printf("keeps\n");
  DeleteFileW(scratch.c_str());
  return 0;
}

// The window's visible controls, in the order of the window tree (a setup's page is a dialog
// inside its window).
std::vector<HWND> visibleControls(HWND window) {
  std::vector<HWND> found;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM param) -> BOOL {
        if (IsWindowVisible(child)) reinterpret_cast<std::vector<HWND>*>(param)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

std::wstring classOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

std::wstring textOf(HWND window) {
  std::wstring text(static_cast<size_t>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0)) + 1, L'\0');
  text.resize(static_cast<size_t>(
      SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
  return text;
}

// The visible top-level window whose caption is `caption`, blanks at the end not counted (a setup
// adds its page's subcaption, a blank on some pages and nothing on others).
HWND findByCaption(std::wstring caption) {
  const auto trimmed = [](std::wstring text) {
    while (!text.empty() && text.back() == L' ') text.pop_back();
    return text;
  };
  struct Search {
    std::wstring caption;
    HWND found;
    decltype(trimmed)* trim;
  } search{trimmed(std::move(caption)), nullptr, &trimmed};
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        if (!IsWindowVisible(window) || (*s->trim)(textOf(window)) != s->caption) return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

int printTexts(HWND window) {
  for (HWND control : visibleControls(window)) {
    std::printf("%s: %s\n", narrow(classOf(control)).c_str(), narrow(textOf(control)).c_str());
  }
  return 0;
}

int typeInto(HWND window, const wchar_t* text) {
  for (HWND control : visibleControls(window)) {
    if (_wcsicmp(classOf(control).c_str(), L"Edit") != 0) continue;
    SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    return 0;
  }
  return 1;
}

int clickButton(HWND window, int id) {
  for (HWND control : visibleControls(window)) {
    if (GetDlgCtrlID(control) != id || !IsWindowEnabled(control)) continue;
    // The click may start the page's work (an installation); the answer comes once it was taken.
    SendMessageTimeoutW(control, BM_CLICK, 0, 0, SMTO_NORMAL, 10000, nullptr);
    return 0;
  }
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const std::wstring command = argv[1];
  const wchar_t* caption = argv[2];
  if (command == L"running") return FindWindowW(nullptr, caption) ? 0 : 1;
  if (command == L"wait" && argc == 4) {
    const ULONGLONG deadline = GetTickCount64() + _wtoi(argv[3]) * 1000ULL;
    while (!FindWindowW(nullptr, caption)) {
      if (GetTickCount64() > deadline) return 1;
      Sleep(100);
    }
    return 0;
  }
  if (command == L"rights") return printRights(argv[2]);
  if (command == L"hints") {
    HWND window = FindWindowW(nullptr, caption);
    return window ? printHints(window) : 1;
  }
  if (command == L"list") {
    EnumWindows(
        [](HWND window, LPARAM) -> BOOL {
          if (IsWindowVisible(window)) std::printf("%s\n", narrow(textOf(window)).c_str());
          return TRUE;
        },
        0);
    return 0;
  }
  if (command == L"texts") {
    HWND window = findByCaption(caption);
    return window ? printTexts(window) : 1;
  }
  if (command == L"type" && argc == 4) {
    HWND window = findByCaption(caption);
    return window ? typeInto(window, argv[3]) : 1;
  }
  if (command == L"click" && argc == 4) {
    HWND window = findByCaption(caption);
    return window ? clickButton(window, _wtoi(argv[3])) : 1;
  }
  return 2;
}
