#include "platform/win32/win32_single_instance.h"

#include "platform/win32/win32_files.h"
#include "platform/win32/windows.h"

namespace tikla {

Win32SingleInstance::~Win32SingleInstance() {
  if (mutex_) CloseHandle(mutex_);
}

bool Win32SingleInstance::acquire(const std::string& name, const std::string& /*folder*/) {
  if (mutex_) return true;
  const std::wstring wideName = win32::widen(name);
  if (HANDLE other = OpenMutexW(MUTEX_ALL_ACCESS, TRUE, wideName.c_str())) {
    CloseHandle(other);
    return false;
  }
  HANDLE mutex = CreateMutexW(nullptr, TRUE, wideName.c_str());
  // Two instances starting together can both miss the other's mutex when opening it; the one
  // whose create finds it existing is the second.
  if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return false;
  }
  mutex_ = mutex;
  return true;
}

}  // namespace tikla
