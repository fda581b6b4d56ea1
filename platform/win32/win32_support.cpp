/*
 * Converts text between wide strings and either UTF-8 or the system's ANSI code page, turns system
 * error codes into trimmed message text, and makes never-shown top-level windows for other Win32
 * code. Both conversions call the system twice: first with no output buffer to learn the size,
 * then to fill a string of exactly that size.
 */
#include "platform/win32/win32_support.h"

namespace tikla::win32 {

namespace {

std::wstring toWide(UINT codePage, std::string_view text) {
  // Empty input returns at once, since the conversion functions fail when given a length of zero.
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  // The length is passed explicitly, so the count excludes any terminating zero and the string
  // holds only the converted characters.
  const int n = MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), length, wide.data(), n);
  return wide;
}

std::string fromWide(UINT codePage, std::wstring_view wide) {
  if (wide.empty()) return {};
  const int length = static_cast<int>(wide.size());
  const int n = WideCharToMultiByte(codePage, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(codePage, 0, wide.data(), length, text.data(), n, nullptr, nullptr);
  return text;
}

}  // namespace

std::wstring widen(std::string_view utf8) {
  return toWide(CP_UTF8, utf8);
}
std::string narrow(std::wstring_view wide) {
  return fromWide(CP_UTF8, wide);
}
std::wstring widenAnsi(std::string_view ansi) {
  return toWide(CP_ACP, ansi);
}
std::string narrowAnsi(std::wstring_view wide) {
  return fromWide(CP_ACP, wide);
}

std::string errorMessage(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (n == 0 || buffer == nullptr) return "Unknown error";
  std::wstring text(buffer, n);
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocated the buffer, so it is freed with
  // LocalFree once copied.
  LocalFree(buffer);
  while (!text.empty() && (text.back() <= L' ' || text.back() == L'.')) text.pop_back();
  // Trailing control characters, blanks and full stops are dropped first, so "Access is
  // denied.\r\n" becomes "Access is denied".
  return narrowAnsi(text);
}

HWND createHiddenWindow(const wchar_t* className, WNDPROC procedure, void* parameter) {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = procedure;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.lpszClassName = className;
  // An already registered class counts as success, so later calls with the same name each make
  // another window of that class.
  if (!RegisterClassExW(&cls) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
  return CreateWindowExW(WS_EX_TOOLWINDOW, className, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                         GetModuleHandleW(nullptr), parameter);
}

}  // namespace tikla::win32
