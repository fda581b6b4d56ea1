/*
 * Lets tests print DateTime and ZoneDate readably when gtest reports a failure, and converts
 * between raw bytes and spaced upper-case hex text so that expected wire data can be written as a
 * string and compared as one.
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "common/date_time.h"

namespace tikla {

// Readable failures for the value types.
inline void PrintTo(const DateTime& t, std::ostream* os) {
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day,
                t.hour, t.minute, t.second, t.millisecond);
  *os << text;
}

inline void PrintTo(const ZoneDate& d, std::ostream* os) {
  *os << "{month " << d.month << ", weekday " << d.dayOfWeek << ", occurrence " << d.day
      << ", hour " << d.hour << "}";
}

}  // namespace tikla

namespace tikla::test {

// "BC 17 C2 00" style, upper case.
inline std::string Hex(const uint8_t* bytes, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    char pair[4];
    // Four chars fit a space, two digits and the terminator; only the first pair goes without a
    // leading space, so {0xBC, 0x17} gives "BC 17".
    std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : " %02X", unsigned{bytes[i]});
    text += pair;
  }
  return text;
}

template <typename Container>
std::string Hex(const Container& bytes) {
  return Hex(bytes.data(), bytes.size());
}

// Bytes from hexadecimal digits; spaces are ignored.
inline std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  std::string digits;
  for (char c : hex) {
    if (c != ' ') digits += c;
  }
  // Digits are taken in pairs, so a final unpaired digit is dropped.
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

}  // namespace tikla::test
