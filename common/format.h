#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace tikla {

// The GNU archetype matches both glibc and the mingw-w64 C99 printf that libstdc++ selects;
// clang (the fuzzing build) knows the same checks as plain printf.
#if defined(__clang__)
#define TIKLA_PRINTF_FORMAT __attribute__((format(printf, 1, 2)))
#else
#define TIKLA_PRINTF_FORMAT __attribute__((format(gnu_printf, 1, 2)))
#endif

// printf-style formatting into a std::string, in the C locale ("." as the decimal separator).
TIKLA_PRINTF_FORMAT inline std::string Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<size_t>(length));
    // Writing the terminator into the string's own trailing '\0' slot is allowed since C++11.
    std::vsnprintf(text.data(), text.size() + 1, fmt, again);
  }
  va_end(again);
  return text;
}

}  // namespace tikla
