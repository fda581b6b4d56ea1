#include "ini/file_encoding.h"

#include <cstdint>

namespace tikla {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";

void appendUtf8(std::string& out, uint32_t c) {
  const auto byte = [&out](uint32_t b) { out += static_cast<char>(static_cast<uint8_t>(b)); };
  if (c < 0x80) {
    byte(c);
  } else if (c < 0x800) {
    byte(0xC0 | c >> 6);
    byte(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    byte(0xE0 | c >> 12);
    byte(0x80 | (c >> 6 & 0x3F));
    byte(0x80 | (c & 0x3F));
  } else {
    byte(0xF0 | c >> 18);
    byte(0x80 | (c >> 12 & 0x3F));
    byte(0x80 | (c >> 6 & 0x3F));
    byte(0x80 | (c & 0x3F));
  }
}

void appendUtf16Le(std::string& out, uint32_t unit) {
  out += static_cast<char>(static_cast<uint8_t>(unit & 0xFF));
  out += static_cast<char>(static_cast<uint8_t>(unit >> 8));
}

bool isHighSurrogate(uint32_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool isLowSurrogate(uint32_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

std::string utf16LeToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto unitAt = [&bytes](std::size_t i) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8;
  };
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const uint32_t unit = unitAt(i);
    if (isHighSurrogate(unit) && i + 3 < bytes.size() && isLowSurrogate(unitAt(i + 2))) {
      appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (unitAt(i + 2) - 0xDC00));
      i += 2;
    } else {
      appendUtf8(out, unit);  // a lone surrogate too: it comes back as it was
    }
  }
  return out;
}

// The length of a well-formed UTF-8 sequence at `at` (surrogates allowed, as decoding makes
// them), and its code point; 0 when the bytes there are no such sequence.
std::size_t utf8Sequence(std::string_view text, std::size_t at, uint32_t& code) {
  const auto byte = [&](std::size_t i) {
    return static_cast<uint32_t>(static_cast<uint8_t>(text[i]));
  };
  const uint32_t lead = byte(at);
  std::size_t length = 0;
  uint32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(at + i) & 0x3F);
  }
  return code >= minimum && code <= 0x10FFFF ? length : 0;
}

std::string utf8ToUtf16Le(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (std::size_t at = 0; at < text.size();) {
    uint32_t code = 0;
    const std::size_t length = utf8Sequence(text, at, code);
    if (length == 0) {
      code = static_cast<uint8_t>(text[at]);  // ASCII, or a byte that is no UTF-8: Latin-1
      at += 1;
    } else {
      at += length;
    }
    if (code >= 0x10000) {
      appendUtf16Le(out, 0xD800 + ((code - 0x10000) >> 10));
      appendUtf16Le(out, 0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      appendUtf16Le(out, code);
    }
  }
  return out;
}

}  // namespace

FileEncoding FileEncoding::of(std::string_view bytes) {
  if (bytes.starts_with(kUtf8Mark)) return FileEncoding(Mark::kUtf8);
  if (bytes.starts_with(kUtf16LeMark)) {
    FileEncoding encoding(Mark::kUtf16Le);
    if (bytes.size() % 2 != 0) encoding.oddByte_ = bytes.back();
    return encoding;
  }
  return FileEncoding(Mark::kNone);
}

std::string FileEncoding::decode(std::string_view bytes) const {
  switch (mark_) {
    case Mark::kUtf8:
      return std::string(bytes.substr(kUtf8Mark.size()));
    case Mark::kUtf16Le:
      return utf16LeToUtf8(bytes.substr(kUtf16LeMark.size(), (bytes.size() - 2) / 2 * 2));
    case Mark::kNone:
      break;
  }
  return std::string(bytes);
}

std::string FileEncoding::encode(std::string_view text) const {
  switch (mark_) {
    case Mark::kUtf8:
      return std::string(kUtf8Mark) + std::string(text);
    case Mark::kUtf16Le:
      return std::string(kUtf16LeMark) + utf8ToUtf16Le(text) + oddByte_;
    case Mark::kNone:
      break;
  }
  return std::string(text);
}

}  // namespace tikla
