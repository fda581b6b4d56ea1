#pragma once

#include <cstdint>
#include <functional>
#include <string>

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

// An IPv4 address and port, both in host byte order.
struct Ipv4Endpoint {
  uint32_t address = 0;
  uint16_t port = 0;
  friend bool operator==(const Ipv4Endpoint&, const Ipv4Endpoint&) = default;
};

// Readiness notifications, as Winsock's asynchronous select delivers them.
enum SocketEvent : unsigned { kSocketRead = 1, kSocketWrite = 2 };

// The thin socket layer under the UDP endpoint: the system's IPv4 socket calls, one to one.
// Every operation returns 0 or a Winsock error code.
class SocketApi {
 public:
  // Called from the event loop: one event (kSocketRead or kSocketWrite), the socket it is for,
  // and the error the system attached to it (0 = none).
  using Notify = std::function<void(SocketHandle socket, unsigned event, int error)>;

  virtual ~SocketApi() = default;

  // Lookups, synchronous on the caller's thread.
  virtual int resolveHost(const std::string& name, uint32_t& address) = 0;  // first IPv4 address
  virtual int resolveService(const std::string& name, const std::string& protocol,
                             uint16_t& port) = 0;
  virtual int resolveProtocol(const std::string& name, int& number) = 0;

  // type: 1 stream, 2 datagram, 3 raw (the BSD numbers).
  virtual int open(int type, int protocol, SocketHandle& socket) = 0;
  virtual int bind(SocketHandle socket, const Ipv4Endpoint& local) = 0;
  virtual int localName(SocketHandle socket, Ipv4Endpoint& local) = 0;
  virtual int setBroadcast(SocketHandle socket, bool on) = 0;
  virtual int sendTo(SocketHandle socket, const uint8_t* data, int length, const Ipv4Endpoint& to,
                     int& sent) = 0;
  // One datagram, without waiting. A datagram longer than `size` gives kMessageSize, with its
  // first `size` bytes in the buffer and `received` = size.
  virtual int receive(SocketHandle socket, uint8_t* buffer, int size, int& received) = 0;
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
