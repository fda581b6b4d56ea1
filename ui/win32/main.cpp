#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  MessageBoxW(nullptr, L"Brannholm  Tikla  version " TIKLA_VERSION_W, L"Tikla", MB_OK);
  return 0;
}
