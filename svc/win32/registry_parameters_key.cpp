/*
 * Writes the program path as a string value under the service's Parameters key, creating the key
 * if needed; true only when both steps succeed.
 */
#include "svc/win32/registry_parameters_key.h"

#include <windows.h>

namespace tiklasvc {

bool RegistryParametersKey::writeApplication(const std::string& programPath) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kParametersKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  // The string is stored with its terminating zero.
  const LONG result = RegSetValueExA(key, kApplicationValue, 0, REG_SZ,
                                     reinterpret_cast<const BYTE*>(programPath.c_str()),
                                     static_cast<DWORD>(programPath.size() + 1));
  // The key is closed whether or not the write succeeded.
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

}  // namespace tiklasvc
