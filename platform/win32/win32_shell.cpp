#include "platform/win32/win32_shell.h"

#include <shellapi.h>

namespace tikla {

void Win32Shell::open(const std::string& target) {
  // The shell shows its own message when it cannot open the target; the program says nothing.
  ShellExecuteW(owner_, L"open", win32::widenAnsi(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace tikla
