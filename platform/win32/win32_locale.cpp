/*
 * Reads the user's default regional settings through the locale-name Win32 calls and turns them
 * into the narrow characters and strings the program works with.
 */
#include "platform/win32/win32_locale.h"

#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_support.h"

namespace tikla {

char Win32Locale::decimalSeparator() const {
  wchar_t text[8];
  // The returned length counts the terminating null, so a one-character separator gives 2. A
  // failed call gives 0, which also falls back to '.'.
  const int length = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, text, 8);
  // A separator that is not one ASCII character has no single-byte form.
  if (length != 2 || text[0] == L'\0' || text[0] > 0x7F) return '.';
  return static_cast<char>(text[0]);
}

std::string Win32Locale::shortDate(const DateTime& t) const {
  const SYSTEMTIME st = win32::toSystemTime(t);
  wchar_t text[128];
  const int length =
      GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, text, 128, nullptr);
  // A positive length includes the terminating null, which length - 1 drops. A failure, such as a
  // date longer than 127 characters, gives an empty string.
  return length > 0 ? win32::narrowAnsi(std::wstring_view(text, length - 1)) : std::string();
}

std::string Win32Locale::longTime(const DateTime& t) const {
  const SYSTEMTIME st = win32::toSystemTime(t);
  wchar_t text[128];
  // Flags of 0 select the locale's long time format.
  const int length = GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &st, nullptr, text, 128);
  return length > 0 ? win32::narrowAnsi(std::wstring_view(text, length - 1)) : std::string();
}

}  // namespace tikla
