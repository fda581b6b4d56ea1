#include "platform/win32/win32_single_instance.h"

#include "platform/win32/win32_support.h"

namespace tikla {

bool Win32SingleInstance::acquire(const std::string& name, const std::string& /*folder*/) {
  if (mutex_) return true;
  const std::wstring wideName = win32::widenAnsi(name);
  if (win32::UniqueHandle(OpenMutexW(MUTEX_ALL_ACCESS, TRUE, wideName.c_str()))) {
    return false;
  }
  win32::UniqueHandle mutex(CreateMutexW(nullptr, TRUE, wideName.c_str()));
  // Two instances starting together can both miss the other's mutex when opening it; the one
  // whose create finds it existing is the second.
  if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) return false;
  mutex_ = std::move(mutex);
  return true;
}

}  // namespace tikla
