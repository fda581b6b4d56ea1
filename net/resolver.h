#pragma once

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

// Leading digits give the port; anything else is a service name for `proto`.
Resolution<uint16_t> ResolvePort(SocketApi& api, const std::string& text, const std::string& proto);

// A dotted IPv4 address is taken as it stands; anything else is a host name for the system's
// IPv4 lookup, whose first address is used. IPv6 literals are host names here.
Resolution<uint32_t> ResolveHost(SocketApi& api, const std::string& text);

// The system's text for `code`, then " (#code)".
std::string CodedErrorText(SocketApi& api, int code);

}  // namespace tikla
