#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace tikla::console {

// A line for the operator's terminal. Control characters (below 32, and 127) are shown as \xNN,
// so that what a server sends (its reference identifier) or a name in the settings file cannot
// move the cursor, change colours or retitle the terminal. Everything else passes unchanged.
inline std::string TerminalText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto code = static_cast<unsigned char>(ch);
    if (code < 32 || code == 127) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", code);
      out += escaped;
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace tikla::console
