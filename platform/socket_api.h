#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tikla {

// Error codes are Winsock's on every platform; the POSIX layer translates errno in one place.
namespace wsa {
constexpr int kAccessDenied = 10013;     // WSAEACCES
constexpr int kInvalidArgument = 10022;  // WSAEINVAL
constexpr int kWouldBlock = 10035;       // WSAEWOULDBLOCK
constexpr int kNotSocket = 10038;        // WSAENOTSOCK
constexpr int kMessageSize = 10040;      // WSAEMSGSIZE
constexpr int kAddressInUse = 10048;     // WSAEADDRINUSE
constexpr int kConnAborted = 10053;      // WSAECONNABORTED
constexpr int kConnReset = 10054;        // WSAECONNRESET
constexpr int kNotConnected = 10057;     // WSAENOTCONN
constexpr int kShutdown = 10058;         // WSAESHUTDOWN
constexpr int kNotInitialised = 10093;   // WSANOTINITIALISED
constexpr int kHostNotFound = 11001;     // WSAHOST_NOT_FOUND
constexpr int kNoData = 11004;           // WSANO_DATA
}  // namespace wsa

using SocketHandle = std::intptr_t;
constexpr SocketHandle kNoSocket = -1;

enum AddressFamily : uint8_t { kIpv4 = 4, kIpv6 = 6 };

// An address and port: IPv4 in `address` (host byte order), IPv6 in `address6` (network order,
// as written); the port in host byte order.
struct SocketAddress {
  uint32_t address = 0;
  uint16_t port = 0;
  AddressFamily family = kIpv4;
  std::array<uint8_t, 16> address6{};
  friend bool operator==(const SocketAddress&, const SocketAddress&) = default;
};

// When the system noted a datagram's arrival, where it keeps such a note: read from the
// datagram's own stamp, the arrival is known however late the program gets round to reading it.
struct ArrivalStamp {
  enum class Source : uint8_t {
    kNone,         // the system gave none: the reader notes the time itself
    kSystemClock,  // the system clock, nanoseconds since 1970-01-01 00:00 UTC (Linux)
    kCounter,      // the high-resolution counter, in its own counts (Windows)
  };
  Source source = Source::kNone;
  int64_t value = 0;
  friend bool operator==(const ArrivalStamp&, const ArrivalStamp&) = default;
};

// Readiness notifications, as Winsock's asynchronous select delivers them.
enum SocketEvent : unsigned { kSocketRead = 1, kSocketWrite = 2 };

// The thin socket layer under the UDP endpoint: the system's socket calls, one to one, for IPv4
// and IPv6. Every operation returns 0 or a Winsock error code.
class SocketApi {
 public:
  // Called from the event loop: one event (kSocketRead or kSocketWrite), the socket it is for,
  // and the error the system attached to it (0 = none).
  using Notify = std::function<void(SocketHandle socket, unsigned event, int error)>;

  // The answer to a host lookup: 0 and every address of the name (IPv4 and IPv6, in the order
  // the system prefers; ports 0), or a Winsock error code.
  using LookupDone = std::function<void(int code, std::vector<SocketAddress> addresses)>;

  virtual ~SocketApi() = default;

  // Looks `name` up off the caller's thread and calls `done` later from the event loop, never
  // inside this call. A lookup that hangs never holds up the loop, nor the end of the program:
  // once this layer is destroyed, late answers are dropped.
  virtual void lookupHost(const std::string& name, LookupDone done) = 0;

  // Lookups, synchronous on the caller's thread.
  virtual int resolveHost(const std::string& name, std::vector<SocketAddress>& addresses) = 0;
  virtual int resolveService(const std::string& name, const std::string& protocol,
                             uint16_t& port) = 0;
  virtual int resolveProtocol(const std::string& name, int& number) = 0;

  // A socket of `family`; type: 1 stream, 2 datagram, 3 raw (the BSD numbers).
  virtual int open(AddressFamily family, int type, int protocol, SocketHandle& socket) = 0;
  virtual int bind(SocketHandle socket, const SocketAddress& local) = 0;
  virtual int localName(SocketHandle socket, SocketAddress& local) = 0;
  virtual int setBroadcast(SocketHandle socket, bool on) = 0;
  virtual int sendTo(SocketHandle socket, const uint8_t* data, int length, const SocketAddress& to,
                     int& sent) = 0;
  // One datagram, without waiting. A datagram longer than `size` gives kMessageSize, with its
  // first `size` bytes in the buffer and `received` = size.
  virtual int receive(SocketHandle socket, uint8_t* buffer, int size, int& received) = 0;
  // The same, and the datagram's arrival stamp where the system gives one for this socket
  // (datagram sockets ask for them when opened); source kNone otherwise.
  virtual int receiveStamped(SocketHandle socket, uint8_t* buffer, int size, int& received,
                             ArrivalStamp& stamp) {
    stamp = {};
    return receive(socket, buffer, size, received);
  }
  virtual int bytesWaiting(SocketHandle socket, unsigned long& count) = 0;
  virtual int shutdownSend(SocketHandle socket) = 0;
  virtual int close(SocketHandle socket) = 0;

  // Asks for read/write notifications (a mask of SocketEvent; 0 cancels them) delivered through
  // `notify` from the event loop, with Winsock's asynchronous-select rules: a read notification
  // comes again only after a receive, a write notification once when requested and again only
  // after a send that would have blocked. The socket becomes non-blocking.
  virtual int selectEvents(SocketHandle socket, unsigned events, Notify notify) = 0;

  // The system's description of an error code.
  virtual std::string errorText(int code) = 0;
};

}  // namespace tikla
