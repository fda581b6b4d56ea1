/*
 * Turns text into socket numbers and back: dotted IPv4 and IPv6 literals are parsed by hand,
 * addresses are formatted in their shortest form, and protocol, port and host names are resolved.
 * Each Resolve function tries the numeric reading first and asks the SocketApi only when that
 * fails, so numeric input never reaches the system. A failure comes back as a Resolution whose
 * message ends in CodedErrorText and, when the system refused, carries its code. A success leaves
 * the error empty, so ok() holds.
 */
#include "net/resolver.h"

#include <cctype>
#include <limits>
#include <vector>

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
  // Capped at the int maximum, so ResolveProto's cast to int cannot overflow. "99999999999" gives
  // 2147483647 as soon as a prefix passes the cap, and text starting with a non-digit gives 0.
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
  // Each char goes through unsigned char first, since std::tolower is undefined for negative
  // values other than EOF.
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

// Maps 6 to a stream socket and 17 to a datagram socket; every other number, 255 included, is raw.
SocketType TypeOf(int protocol) {
  if (protocol == 6) return kStreamSocket;
  if (protocol == 17) return kDatagramSocket;
  return kRawSocket;
}

}  // namespace

std::optional<uint32_t> ParseDottedIpv4(std::string_view text) {
  // Blanks are skipped only before and after the address; one inside it ends the digits and fails
  // the dot or end check.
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
      // Checked after every digit, which rejects "256" and also "0256"; otherwise leading zeros
      // are read as decimal, so "010" is 10.
      if (value > 255) return std::nullopt;
      ++i;
    }
    address = (address << 8) | value;
  }
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i != text.size()) return std::nullopt;
  return address;
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::array<uint8_t, 16>> ParseIpv6(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  // Brackets are stripped only after the outer blanks are removed, and only as a matched pair.
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    text = text.substr(1, text.size() - 2);
  }
  // Shorter text cannot be an address; "::" is the shortest accepted.
  if (text.size() < 2) return std::nullopt;

  std::array<uint16_t, 8> groups{};
  int count = 0;  // groups written so far
  int gap = -1;   // where "::" stands, as a group index
  std::size_t i = 0;
  // A leading "::" marks zeros before the first group; a single leading colon is an error.
  if (text.substr(0, 2) == "::") {
    gap = 0;
    i = 2;
  } else if (text[0] == ':') {
    return std::nullopt;
  }
  while (i < text.size()) {
    // A ninth group is refused before it is parsed.
    if (count == 8) return std::nullopt;
    // An IPv4 address may end it, taking two groups.
    const std::size_t end = text.find(':', i);
    const std::string_view part =
        text.substr(i, end == std::string_view::npos ? text.npos : end - i);
    // Only the last part, the one with no colon after it, may be dotted. ParseDottedIpv4 would
    // accept blanks around it, so they are refused here, and a count above 6 leaves no room for
    // its two groups.
    if (end == std::string_view::npos && part.find('.') != std::string_view::npos) {
      const auto v4 = ParseDottedIpv4(part);
      if (!v4 || IsBlank(part.front()) || IsBlank(part.back()) || count > 6) return std::nullopt;
      groups[count++] = static_cast<uint16_t>(*v4 >> 16);
      groups[count++] = static_cast<uint16_t>(*v4 & 0xFFFF);
      i = text.size();
      break;
    }
    // An empty part comes from ":::" or from a colon after "::". More than four digits would not
    // fit in 16 bits.
    if (part.empty() || part.size() > 4) return std::nullopt;
    unsigned value = 0;
    for (char c : part) {
      const int digit = HexDigit(c);
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    groups[count++] = static_cast<uint16_t>(value);
    i += part.size();
    if (i == text.size()) break;
    ++i;  // the colon
    // A colon right after the one just passed makes "::". gap records how many groups precede it,
    // which is where the zeros go.
    if (i < text.size() && text[i] == ':') {
      if (gap >= 0) return std::nullopt;  // a second "::"
      gap = count;
      ++i;
    } else if (i == text.size()) {
      return std::nullopt;  // a single trailing colon
    }
  }
  // Without "::" exactly eight groups are needed. With it at most seven are allowed, so "::"
  // always stands for at least one zero group.
  if (gap < 0 ? count != 8 : count > 7) return std::nullopt;

  std::array<uint8_t, 16> bytes{};
  const int zeros = 8 - count;
  // out jumps over the zero groups at the gap, where bytes already hold zeros. For "::1", count is
  // 1 and gap is 0, so the single group lands at out 7, in bytes 14 and 15. A trailing "::" (gap
  // == count) is never met in the loop, so its zeros stay at the end.
  for (int g = 0, out = 0; g < count; ++g, ++out) {
    if (g == gap) out += zeros;
    bytes[2 * out] = static_cast<uint8_t>(groups[g] >> 8);
    bytes[2 * out + 1] = static_cast<uint8_t>(groups[g] & 0xFF);
  }
  return bytes;
}

std::optional<SocketAddress> ParseNumericHost(std::string_view text) {
  SocketAddress address;
  // The dotted form is tried first, and only the IPv6 branch sets family.
  if (auto v4 = ParseDottedIpv4(text)) {
    address.address = *v4;
    return address;
  }
  if (auto v6 = ParseIpv6(text)) {
    address.family = kIpv6;
    address.address6 = *v6;
    return address;
  }
  return std::nullopt;
}

std::string FormatAddress(const SocketAddress& address) {
  // Any family other than kIpv4 is formatted from address6.
  if (address.family == kIpv4) {
    const uint32_t a = address.address;
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." +
           std::to_string((a >> 8) & 0xFF) + "." + std::to_string(a & 0xFF);
  }
  std::array<unsigned, 8> groups{};
  for (int g = 0; g < 8; ++g) {
    groups[g] = (unsigned{address.address6[2 * g]} << 8) | address.address6[2 * g + 1];
  }
  // The longest run of two or more zero groups, the first of equal runs, becomes "::".
  int bestStart = -1;
  // Starting at 1 means a lone zero group is never compressed, and the strict comparison keeps the
  // first of equal runs: 2001:db8:0:0:1:0:0:1 becomes "2001:db8::1:0:0:1".
  int bestLength = 1;
  for (int g = 0; g < 8;) {
    if (groups[g] != 0) {
      ++g;
      continue;
    }
    int end = g;
    while (end < 8 && groups[end] == 0) ++end;
    if (end - g > bestLength) {
      bestStart = g;
      bestLength = end - g;
    }
    g = end;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (int g = 0; g < 8; ++g) {
    // Skips the rest of the run. The next group then sees a trailing ':' and adds no separator.
    if (g == bestStart) {
      text += "::";
      g += bestLength - 1;
      continue;
    }
    if (!text.empty() && text.back() != ':') text += ':';
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (groups[g] >> shift) & 0xF;
      // Leading zero digits are dropped, but the last digit is always printed, so 0x0db8 gives
      // "db8" and 0 gives "0".
      if (digit == 0 && leading && shift > 0) continue;
      leading = false;
      text += kHex[digit];
    }
  }
  return text;
}

std::string HostLookupError(SocketApi& api, const std::string& text, int code) {
  return "Winsock Resolve Host: Cannot convert host address '" + text + "' - " +
         CodedErrorText(api, code);
}

std::string CodedErrorText(SocketApi& api, int code) {
  return api.errorText(code) + " (#" + std::to_string(code) + ")";
}

Resolution<Protocol> ResolveProto(SocketApi& api, const std::string& text) {
  // Empty text is refused before text[0] is read below.
  if (text.empty()) return Failure<Protocol>("Winsock Resolve Proto: Invalid Protocol.");
  const std::string lower = Lower(text);
  int number = 0;
  // Names are compared in lower case, so "TCP" and "Tcp" match. Digits are tested on the original
  // text, which reads the same for them.
  if (lower == "tcp") {
    number = 6;
  } else if (lower == "udp") {
    number = 17;
  } else if (lower == "raw") {
    number = 255;
  } else if (IsDigit(text[0])) {
    // Only the leading digits count: "17abc" gives 17, a datagram protocol.
    number = static_cast<int>(LeadingNumber(text));
  } else if (int code = api.resolveProtocol(text, number); code != 0) {
    return Failure<Protocol>("Winsock Resolve Proto: Cannot convert protocol '" + text + "' - " +
                                 CodedErrorText(api, code),
                             code);
  }
  Resolution<Protocol> r;
  // The type is derived from the number, whichever way that number was found.
  r.value = {number, TypeOf(number)};
  return r;
}

Resolution<uint16_t> ResolvePort(SocketApi& api, const std::string& text,
                                 const std::string& proto) {
  if (text.empty()) return Failure<uint16_t>("Winsock Resolve Port: Invalid Port.");
  Resolution<uint16_t> r;
  // Digits take priority over names, and only the leading ones count: "8080x" gives 8080, while
  // "65536" fails.
  if (IsDigit(text[0])) {
    const long long number = LeadingNumber(text);
    // A number past the last port would silently wrap to another port.
    if (number > 65535) return Failure<uint16_t>("Winsock Resolve Port: Invalid Port.");
    r.value = static_cast<uint16_t>(number);
    return r;
  }
  // A service name needs a protocol to be looked up under.
  if (proto.empty()) return Failure<uint16_t>("Winsock Resolve Port: Invalid Proto.");
  // resolveService writes the port straight into r.value, which is returned only when the code is
  // 0.
  if (int code = api.resolveService(text, proto, r.value); code != 0) {
    return Failure<uint16_t>(
        "Winsock Resolve Port: Cannot convert port '" + text + "' - " + CodedErrorText(api, code),
        code);
  }
  return r;
}

Resolution<SocketAddress> ResolveHost(SocketApi& api, const std::string& text) {
  Resolution<SocketAddress> r;
  // Numeric text never reaches the system's lookup.
  if (auto numeric = ParseNumericHost(text)) {
    r.value = *numeric;
    return r;
  }
  std::vector<SocketAddress> addresses;
  int code = api.resolveHost(text, addresses);
  // A lookup that reports success but finds no addresses is turned into wsa::kNoData, so front()
  // below is never called on an empty vector.
  if (code == 0 && addresses.empty()) code = wsa::kNoData;
  if (code != 0) return Failure<SocketAddress>(HostLookupError(api, text, code), code);
  // Only the first address is used; the rest are dropped.
  r.value = addresses.front();
  return r;
}

}  // namespace tikla
