// tiklasvc [installation directory]: writes the full path of tikla.exe in that directory (by
// default c:\program\brannholm\tikla) as the value Application of the service tiklasvc's
// Parameters key, and says what it did. Exit code 0 when the value was written, 1 when not.
#include <windows.h>

#include <string_view>

#include "svc/service_parameters.h"
#include "svc/win32/registry_parameters_key.h"

int main() {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  GetVersionExA(&version);
  const std::string os = tiklasvc::OperatingSystemName(version.dwPlatformId, version.dwMajorVersion,
                                                       version.dwMinorVersion);

  // Straight to the handle: the lines carry their own CR LF, which no text mode may double.
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  const auto print = [out](std::string_view text) {
    DWORD written = 0;
    WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  };
  tiklasvc::RegistryParametersKey key;
  return tiklasvc::RunTiklasvc(os, GetCommandLineA(), key, print);
}
