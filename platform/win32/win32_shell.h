#pragma once

#include "platform/shell.h"
#include "platform/win32/win32_support.h"

namespace tikla {

// ShellExecuteW's "open" with the program's window as owner, normal display, no parameters and
// no working folder.
class Win32Shell final : public Shell {
 public:
  explicit Win32Shell(HWND owner = nullptr) : owner_(owner) {}
  void setOwner(HWND owner) { owner_ = owner; }
  void open(const std::string& target) override;

 private:
  HWND owner_;
};

}  // namespace tikla
