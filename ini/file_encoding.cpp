#include "ini/file_encoding.h"

#include <cstdint>
#include <optional>

namespace tikla {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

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

void appendUtf16(std::string& out, uint32_t unit, bool bigEndian) {
  const char low = static_cast<char>(static_cast<uint8_t>(unit & 0xFF));
  const char high = static_cast<char>(static_cast<uint8_t>(unit >> 8));
  out += bigEndian ? high : low;
  out += bigEndian ? low : high;
}

bool isHighSurrogate(uint32_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool isLowSurrogate(uint32_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

std::string utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size());
  const std::size_t lowAt = bigEndian ? 1 : 0;
  const auto unitAt = [&bytes, lowAt](std::size_t i) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + lowAt])) |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1 - lowAt])) << 8;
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

std::string utf8ToUtf16(std::string_view text, bool bigEndian) {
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
      appendUtf16(out, 0xD800 + ((code - 0x10000) >> 10), bigEndian);
      appendUtf16(out, 0xDC00 + ((code - 0x10000) & 0x3FF), bigEndian);
    } else {
      appendUtf16(out, code, bigEndian);
    }
  }
  return out;
}

// UTF-16 without a mark: zero bytes in at least half of the two-byte units, and all of them on
// one side, the second byte of a unit (little-endian) or the first (big-endian). 8-bit text holds
// no zero byte at all; a file with zeros on both sides is no text of either kind.
std::optional<FileEncoding::Form> unmarkedUtf16(std::string_view bytes) {
  std::size_t zerosFirst = 0, zerosSecond = 0;
  const std::size_t units = bytes.size() / 2;
  for (std::size_t i = 0; i < units; ++i) {
    if (bytes[2 * i] == '\0') ++zerosFirst;
    if (bytes[2 * i + 1] == '\0') ++zerosSecond;
  }
  if (units == 0 || (zerosFirst != 0) == (zerosSecond != 0)) return std::nullopt;
  if (2 * (zerosFirst + zerosSecond) < units) return std::nullopt;
  return zerosSecond != 0 ? FileEncoding::Form::kUtf16Le : FileEncoding::Form::kUtf16Be;
}

}  // namespace

FileEncoding FileEncoding::of(std::string_view bytes) {
  if (bytes.starts_with(kUtf8Mark)) return FileEncoding(Form::kUtf8, true);
  FileEncoding encoding;
  if (bytes.starts_with(kUtf16LeMark)) {
    encoding = FileEncoding(Form::kUtf16Le, true);
  } else if (bytes.starts_with(kUtf16BeMark)) {
    encoding = FileEncoding(Form::kUtf16Be, true);
  } else if (const auto form = unmarkedUtf16(bytes)) {
    encoding = FileEncoding(*form, false);
  } else {
    return encoding;
  }
  if (bytes.size() % 2 != 0) encoding.oddByte_ = bytes.back();
  return encoding;
}

std::string_view FileEncoding::markBytes() const {
  if (!marked_) return {};
  switch (form_) {
    case Form::kUtf8:
      return kUtf8Mark;
    case Form::kUtf16Le:
      return kUtf16LeMark;
    case Form::kUtf16Be:
      return kUtf16BeMark;
    case Form::k8Bit:
      break;
  }
  return {};
}

std::string FileEncoding::decode(std::string_view bytes) const {
  bytes.remove_prefix(markBytes().size());
  switch (form_) {
    case Form::kUtf8:
    case Form::k8Bit:
      break;
    case Form::kUtf16Le:
    case Form::kUtf16Be:
      return utf16ToUtf8(bytes.substr(0, bytes.size() / 2 * 2), form_ == Form::kUtf16Be);
  }
  return std::string(bytes);
}

std::string FileEncoding::encode(std::string_view text) const {
  std::string out(markBytes());
  switch (form_) {
    case Form::kUtf8:
    case Form::k8Bit:
      out += text;
      break;
    case Form::kUtf16Le:
    case Form::kUtf16Be:
      out += utf8ToUtf16(text, form_ == Form::kUtf16Be);
      out += oddByte_;
      // Without a mark the file is told by its zero bytes; text that would hide them (many
      // characters from U+0100 on) gets the mark, so that the file still reads as what it is.
      if (!marked_ && FileEncoding::of(out).form() != form_) {
        out.insert(0, form_ == Form::kUtf16Be ? kUtf16BeMark : kUtf16LeMark);
      }
      break;
  }
  return out;
}

}  // namespace tikla
