#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/socket_api.h"

namespace tikla {

// Socket types, with the BSD numbers the socket layer takes.
enum SocketType : int { kStreamSocket = 1, kDatagramSocket = 2, kRawSocket = 3 };

struct Protocol {
  int number = 0;
  SocketType type = kRawSocket;
};

// A resolver's answer: the value, or the message saying why there is none. `code` is the system's
// error code when the system refused (0 otherwise).
template <typename T>
struct Resolution {
  T value{};
  std::string error;
  int code = 0;
  bool ok() const { return error.empty(); }
};

// Four groups of decimal digits, each below 256, separated by single dots; blanks around them are
// allowed. Returns the address in host byte order.
std::optional<uint32_t> ParseDottedIpv4(std::string_view text);

// "tcp" 6, "udp" 17, "raw" 255 (any case); leading digits give their number; anything else comes
// from the system's protocol database. 6 is a stream socket, 17 a datagram socket, the rest raw.
Resolution<Protocol> ResolveProto(SocketApi& api, const std::string& text);

// An IPv6 address as written (RFC 4291: eight groups of up to four hexadecimal digits, one "::"
// for a run of zero groups, an IPv4 address in the last 32 bits), with or without the brackets of
// "[2001:db8::1]"; blanks around it are allowed. No zone ("%eth0"): that is a name.
std::optional<std::array<uint8_t, 16>> ParseIpv6(std::string_view text);

// An address written as numbers, of either family: a dotted IPv4 address or an IPv6 address.
std::optional<SocketAddress> ParseNumericHost(std::string_view text);

// "10.0.0.5", or an IPv6 address in its shortest form ("2001:db8::1", RFC 5952).
std::string FormatAddress(const SocketAddress& address);

// Leading digits give the port; anything else is a service name for `proto`.
Resolution<uint16_t> ResolvePort(SocketApi& api, const std::string& text, const std::string& proto);

// An address written as numbers is taken as it stands; anything else is a host name for the
// system's lookup on the caller's thread, whose first address is used.
Resolution<SocketAddress> ResolveHost(SocketApi& api, const std::string& text);

// Why the lookup of `text` found no address: "Winsock Resolve Host: Cannot convert host address
// '" + text + "' - " and the coded error text.
std::string HostLookupError(SocketApi& api, const std::string& text, int code);

// The system's text for `code`, then " (#code)".
std::string CodedErrorText(SocketApi& api, int code);

}  // namespace tikla
