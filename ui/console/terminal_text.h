#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace tikla::console {

namespace detail {

// The length of the well-formed UTF-8 sequence at the start of `text` and its code point; 0 when
// there is none (a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF).
inline std::size_t Utf8Sequence(std::string_view text, char32_t& code) {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  // Lead byte: sequence length, the smallest code point it may carry, its payload bits.
  struct Form {
    unsigned char from, to;
    std::size_t length;
    char32_t minimum;
    unsigned char payload;
  };
  static constexpr Form kForms[] = {
      {0xC0, 0xDF, 2, 0x80, 0x1F}, {0xE0, 0xEF, 3, 0x800, 0x0F}, {0xF0, 0xF4, 4, 0x10000, 0x07}};
  const Form* form = nullptr;
  for (const Form& f : kForms) {
    if (lead >= f.from && lead <= f.to) form = &f;
  }
  if (form == nullptr) return 0;
  const std::size_t length = form->length;
  const char32_t minimum = form->minimum;
  code = lead & form->payload;
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0u) != 0x80u) return 0;
    code = code << 6 | (byte(i) & 0x3Fu);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) return 0;
  return length;
}

inline void AppendEscaped(std::string& out, unsigned char byte) {
  char escaped[5];
  std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
  out += escaped;
}

}  // namespace detail

// A line for the operator's terminal. Control characters are shown as \xNN: the C0 ones (below
// 32), DEL, and the C1 ones (U+0080 to U+009F, which some terminals obey), so that what a server
// sends (its reference identifier) or a name in the settings file cannot move the cursor, change
// colours or retitle the terminal. Bytes that are not UTF-8 (a name saved in Latin-1) are shown
// the same way; all other text passes unchanged.
inline std::string TerminalText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto first = static_cast<unsigned char>(text.front());
    std::size_t length = 1;
    bool shown = first >= 32 && first < 127;
    if (first >= 0x80) {
      char32_t code = 0;
      length = detail::Utf8Sequence(text, code);
      shown = length > 0 && code > 0x9F;
      if (length == 0) length = 1;
    }
    if (shown) {
      out.append(text.substr(0, length));
    } else {
      for (std::size_t i = 0; i < length; ++i) {
        detail::AppendEscaped(out, static_cast<unsigned char>(text[i]));
      }
    }
    text.remove_prefix(length);
  }
  return out;
}

}  // namespace tikla::console
