#include "net/resolver.h"

#include <cctype>
#include <limits>

namespace tikla {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// The number formed by the leading digits of `text`, saturating instead of overflowing.
long long LeadingNumber(std::string_view text) {
  constexpr long long kCap = std::numeric_limits<int>::max();
  long long value = 0;
  for (char c : text) {
    if (!IsDigit(c)) break;
    value = value * 10 + (c - '0');
    if (value > kCap) return kCap;
  }
  return value;
}

std::string Lower(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

template <typename T>
Resolution<T> Failure(std::string message, int code = 0) {
  Resolution<T> r;
  r.error = std::move(message);
  r.code = code;
  return r;
}

SocketType TypeOf(int protocol) {
  if (protocol == 6) return kStreamSocket;
  if (protocol == 17) return kDatagramSocket;
  return kRawSocket;
}

}  // namespace

std::optional<uint32_t> ParseDottedIpv4(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  uint32_t address = 0;
  for (int group = 0; group < 4; ++group) {
    if (group > 0) {
      if (i >= text.size() || text[i] != '.') return std::nullopt;
      ++i;
    }
    if (i >= text.size() || !IsDigit(text[i])) return std::nullopt;
    unsigned value = 0;
    while (i < text.size() && IsDigit(text[i])) {
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
      if (value > 255) return std::nullopt;
      ++i;
    }
    address = (address << 8) | value;
  }
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i != text.size()) return std::nullopt;
  return address;
}

std::string CodedErrorText(SocketApi& api, int code) {
  return api.errorText(code) + " (#" + std::to_string(code) + ")";
}

Resolution<Protocol> ResolveProto(SocketApi& api, const std::string& text) {
  if (text.empty()) return Failure<Protocol>("Winsock Resolve Proto: Invalid Protocol.");
  const std::string lower = Lower(text);
  int number = 0;
  if (lower == "tcp") {
    number = 6;
  } else if (lower == "udp") {
    number = 17;
  } else if (lower == "raw") {
    number = 255;
  } else if (IsDigit(text[0])) {
    number = static_cast<int>(LeadingNumber(text));
  } else if (int code = api.resolveProtocol(text, number); code != 0) {
    return Failure<Protocol>("Winsock Resolve Proto: Cannot convert protocol '" + text + "' - " +
                                 CodedErrorText(api, code),
                             code);
  }
  Resolution<Protocol> r;
  r.value = {number, TypeOf(number)};
  return r;
}

Resolution<uint16_t> ResolvePort(SocketApi& api, const std::string& text,
                                 const std::string& proto) {
  if (text.empty()) return Failure<uint16_t>("Winsock Resolve Port: Invalid Port.");
  Resolution<uint16_t> r;
  if (IsDigit(text[0])) {
    const long long number = LeadingNumber(text);
    // A number past the last port would silently wrap to another port.
    if (number > 65535) return Failure<uint16_t>("Winsock Resolve Port: Invalid Port.");
    r.value = static_cast<uint16_t>(number);
    return r;
  }
  if (proto.empty()) return Failure<uint16_t>("Winsock Resolve Port: Invalid Proto.");
  if (int code = api.resolveService(text, proto, r.value); code != 0) {
    return Failure<uint16_t>(
        "Winsock Resolve Port: Cannot convert port '" + text + "' - " + CodedErrorText(api, code),
        code);
  }
  return r;
}

Resolution<uint32_t> ResolveHost(SocketApi& api, const std::string& text) {
  Resolution<uint32_t> r;
  if (auto dotted = ParseDottedIpv4(text)) {
    r.value = *dotted;
    return r;
  }
  if (int code = api.resolveHost(text, r.value); code != 0) {
    return Failure<uint32_t>("Winsock Resolve Host: Cannot convert host address '" + text + "' - " +
                                 CodedErrorText(api, code),
                             code);
  }
  return r;
}

}  // namespace tikla
