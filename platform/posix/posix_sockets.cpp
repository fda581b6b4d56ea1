/*
 * Implements the socket layer on POSIX sockets while speaking Winsock's language: each failure is
 * turned from errno or a getaddrinfo code into a Winsock number, and errorText gives its Windows
 * wording. Addresses pass between SocketAddress and the system structures through toSockaddr and
 * fromSockaddr. Event selection rests on the PollLoop: selections_ maps each fd to a Selection
 * whose id tells stale callbacks apart. rewatch derives the poll mask from that Selection, onReady
 * turns readiness into one-shot read or write notifications, and receiveStamped re-arms reads.
 * Host lookups run either blocking or through lookups_ with systemLookup.
 */
#include "platform/posix/posix_sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

namespace tikla {
namespace {

// Winsock codes that only this layer produces.
constexpr int kInterrupted = 10004;          // WSAEINTR
constexpr int kFault = 10014;                // WSAEFAULT
constexpr int kTooManySockets = 10024;       // WSAEMFILE
constexpr int kInProgress = 10036;           // WSAEINPROGRESS
constexpr int kAlready = 10037;              // WSAEALREADY
constexpr int kDestinationRequired = 10039;  // WSAEDESTADDRREQ
constexpr int kWrongProtocol = 10041;        // WSAEPROTOTYPE
constexpr int kBadOption = 10042;            // WSAENOPROTOOPT
constexpr int kNoProtocol = 10043;           // WSAEPROTONOSUPPORT
constexpr int kNoSocketType = 10044;         // WSAESOCKTNOSUPPORT
constexpr int kNoOperation = 10045;          // WSAEOPNOTSUPP
constexpr int kNoFamily = 10047;             // WSAEAFNOSUPPORT
constexpr int kAddressNotAvailable = 10049;  // WSAEADDRNOTAVAIL
constexpr int kNetworkDown = 10050;          // WSAENETDOWN
constexpr int kNetworkUnreachable = 10051;   // WSAENETUNREACH
constexpr int kNoBuffers = 10055;            // WSAENOBUFS
constexpr int kIsConnected = 10056;          // WSAEISCONN
constexpr int kTimedOut = 10060;             // WSAETIMEDOUT
constexpr int kConnRefused = 10061;          // WSAECONNREFUSED
constexpr int kHostUnreachable = 10065;      // WSAEHOSTUNREACH
constexpr int kSystemCallFailure = 10107;    // WSASYSCALLFAILURE
constexpr int kTryAgain = 11002;             // WSATRY_AGAIN
constexpr int kNoRecovery = 11003;           // WSANO_RECOVERY

// errno to Winsock, the one translation of this layer.
int wsaError(int error) {
  // An errno not listed becomes kSystemCallFailure. EACCES and EPERM both become access denied,
  // and ENOMEM joins ENOBUFS as no buffers.
  switch (error) {
    case 0:
      return 0;
    case EINTR:
      return kInterrupted;
    case EACCES:
    case EPERM:
      return wsa::kAccessDenied;
    case EFAULT:
      return kFault;
    case EINVAL:
      return wsa::kInvalidArgument;
    case EMFILE:
    case ENFILE:
      return kTooManySockets;
    case EAGAIN:
      return wsa::kWouldBlock;
    case EINPROGRESS:
      return kInProgress;
    case EALREADY:
      return kAlready;
    case EBADF:
    case ENOTSOCK:
      return wsa::kNotSocket;
    case EDESTADDRREQ:
      return kDestinationRequired;
    case EMSGSIZE:
      return wsa::kMessageSize;
    case EPROTOTYPE:
      return kWrongProtocol;
    case ENOPROTOOPT:
      return kBadOption;
    case EPROTONOSUPPORT:
      return kNoProtocol;
    case ESOCKTNOSUPPORT:
      return kNoSocketType;
    case EOPNOTSUPP:
      return kNoOperation;
    case EAFNOSUPPORT:
      return kNoFamily;
    case EADDRINUSE:
      return wsa::kAddressInUse;
    case EADDRNOTAVAIL:
      return kAddressNotAvailable;
    case ENETDOWN:
      return kNetworkDown;
    case ENETUNREACH:
      return kNetworkUnreachable;
    case ECONNABORTED:
      return wsa::kConnAborted;
    // Windows reports a port-unreachable answer to a datagram as a reset connection.
    case ECONNREFUSED:
    case ECONNRESET:
      return wsa::kConnReset;
    case ENOBUFS:
    case ENOMEM:
      return kNoBuffers;
    case EISCONN:
      return kIsConnected;
    case ENOTCONN:
      return wsa::kNotConnected;
    case EPIPE:
    case ESHUTDOWN:
      return wsa::kShutdown;
    case ETIMEDOUT:
      return kTimedOut;
    case EHOSTUNREACH:
      return kHostUnreachable;
    default:
      return kSystemCallFailure;
  }
}

int lastError() {
  // Must run right after the failing call, before anything else can overwrite errno.
  return wsaError(errno);
}

int lookupError(int eai) {
  // These are getaddrinfo's own codes, not errno values; EAI_SYSTEM means the real cause is in
  // errno.
  switch (eai) {
    case 0:
      return 0;
    case EAI_NONAME:
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
      return wsa::kHostNotFound;
    case EAI_AGAIN:
      return kTryAgain;
    case EAI_MEMORY:
      return kNoBuffers;
    case EAI_SYSTEM:
      return lastError();
    default:
      return kNoRecovery;
  }
}

// The system's form of an address, and its length.
socklen_t toSockaddr(const SocketAddress& endpoint, sockaddr_storage& storage) {
  storage = {};
  // Any family other than kIpv6 is written as IPv4. The IPv4 address is held in host order and
  // converted with htonl.
  if (endpoint.family == kIpv6) {
    auto& address = reinterpret_cast<sockaddr_in6&>(storage);
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(endpoint.port);
    std::memcpy(address.sin6_addr.s6_addr, endpoint.address6.data(), 16);
    // The returned length tells bind and sendto which structure fills the storage.
    return sizeof address;
  }
  auto& address = reinterpret_cast<sockaddr_in&>(storage);
  address.sin_family = AF_INET;
  address.sin_port = htons(endpoint.port);
  address.sin_addr.s_addr = htonl(endpoint.address);
  return sizeof address;
}

bool fromSockaddr(const sockaddr* address, SocketAddress& endpoint) {
  // The endpoint is cleared first, so an unknown family returns false with an empty endpoint.
  endpoint = {};
  if (address->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    endpoint.family = kIpv6;
    endpoint.port = ntohs(in6->sin6_port);
    std::memcpy(endpoint.address6.data(), in6->sin6_addr.s6_addr, 16);
    return true;
  }
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    endpoint.port = ntohs(in->sin_port);
    endpoint.address = ntohl(in->sin_addr.s_addr);
    return true;
  }
  return false;
}

const sockaddr* asSockaddr(const sockaddr_storage& address) {
  return reinterpret_cast<const sockaddr*>(&address);
}

// Every address of `name`, IPv4 and IPv6, in the order the system prefers; blocking, and safe on
// any thread.
int systemLookup(const std::string& name, std::vector<SocketAddress>& addresses) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Asking for one socket type stops getaddrinfo from listing each address once per type.
  // Duplicates that remain are dropped below, after the port is cleared.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (int eai = ::getaddrinfo(name.c_str(), nullptr, &hints, &found); eai != 0) {
    return lookupError(eai);
  }
  // The vector is cleared only after a successful lookup, so a failed lookup leaves the caller's
  // vector as it was.
  addresses.clear();
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    SocketAddress address;
    if (a->ai_addr == nullptr || !fromSockaddr(a->ai_addr, address)) continue;
    address.port = 0;
    if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
      addresses.push_back(address);
    }
  }
  ::freeaddrinfo(found);
  // Entries of other families are skipped, so a successful call can still end with nothing, which
  // is reported as kNoData.
  return addresses.empty() ? wsa::kNoData : 0;
}

int fdOf(SocketHandle socket) {
  return static_cast<int>(socket);
}

}  // namespace

PosixSockets::PosixSockets(PollLoop& loop)
    : loop_(loop), lookups_(loop, systemLookup, kNoBuffers) {}

PosixSockets::~PosixSockets() {
  // Unwatches each still-selected socket, so the loop cannot call back into this object after it
  // is gone.
  for (const auto& [fd, selection] : selections_) loop_.unwatchFd(fd);
}

void PosixSockets::lookupHost(const std::string& name, LookupDone done) {
  lookups_.start(name, std::move(done));
}

int PosixSockets::resolveHost(const std::string& name, std::vector<SocketAddress>& addresses) {
  return systemLookup(name, addresses);
}

int PosixSockets::resolveService(const std::string& name, const std::string& protocol,
                                 uint16_t& port) {
  // The services database spells protocols in lower case.
  std::string proto = protocol;
  for (char& c : proto) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  servent entry{};
  servent* found = nullptr;
  char buffer[4096];
  ::getservbyname_r(name.c_str(), proto.c_str(), &entry, buffer, sizeof buffer, &found);
  if (found == nullptr) return wsa::kNoData;
  // s_port is stored in network byte order.
  port = ntohs(static_cast<uint16_t>(found->s_port));
  return 0;
}

int PosixSockets::resolveProtocol(const std::string& name, int& number) {
  protoent entry{};
  protoent* found = nullptr;
  char buffer[4096];
  ::getprotobyname_r(name.c_str(), &entry, buffer, sizeof buffer, &found);
  if (found == nullptr) return wsa::kNoData;
  number = found->p_proto;
  return 0;
}

int PosixSockets::open(AddressFamily family, int type, int protocol, SocketHandle& socket) {
  int kind = 0;
  // The Winsock numbering: 1 stream, 2 datagram, 3 raw.
  switch (type) {
    case 1:
      kind = SOCK_STREAM;
      break;
    case 2:
      kind = SOCK_DGRAM;
      break;
    case 3:
      kind = SOCK_RAW;
      break;
    default:
      return kNoSocketType;
  }
  // Non-blocking from the start: a receive never waits, selected or not.
  const int domain = family == kIpv6 ? AF_INET6 : AF_INET;
  // SOCK_CLOEXEC keeps the socket out of programs started later.
  const int fd = ::socket(domain, kind | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
  if (fd < 0) return lastError();
  if (family == kIpv6) {
    // IPv6 only: an IPv4 address has a socket of its own family.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  }
  if (kind == SOCK_DGRAM) {
    // Each datagram carries the kernel's time of its arrival; without it the reader notes the
    // time itself.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
  }
  socket = fd;
  return 0;
}

int PosixSockets::bind(SocketHandle socket, const SocketAddress& local) {
  sockaddr_storage address;
  const socklen_t length = toSockaddr(local, address);
  return ::bind(fdOf(socket), asSockaddr(address), length) == 0 ? 0 : lastError();
}

int PosixSockets::localName(SocketHandle socket, SocketAddress& local) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fdOf(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return lastError();
  }
  // The kernel reported a family other than IPv4 or IPv6.
  if (!fromSockaddr(asSockaddr(address), local)) return kNoFamily;
  return 0;
}

int PosixSockets::setBroadcast(SocketHandle socket, bool on) {
  const int value = on ? 1 : 0;
  return ::setsockopt(fdOf(socket), SOL_SOCKET, SO_BROADCAST, &value, sizeof value) == 0
             ? 0
             : lastError();
}

int PosixSockets::sendTo(SocketHandle socket, const uint8_t* data, int length,
                         const SocketAddress& to, int& sent) {
  const int fd = fdOf(socket);
  sockaddr_storage address;
  const socklen_t addressLength = toSockaddr(to, address);
  // With MSG_NOSIGNAL, a send on a shut-down socket fails with EPIPE (kShutdown) instead of
  // raising SIGPIPE.
  const ssize_t n = ::sendto(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT,
                             asSockaddr(address), addressLength);
  if (n < 0) {
    const int code = lastError();
    // Once writable again, a write notification follows.
    if (code == wsa::kWouldBlock) {
      // This applies only when write events are selected: watchWrite makes rewatch add POLLOUT,
      // and onReady then delivers one write notification.
      if (auto it = selections_.find(fd);
          it != selections_.end() && (it->second.events & kSocketWrite)) {
        it->second.watchWrite = true;
        rewatch(fd, it->second);
      }
    }
    return code;
  }
  sent = static_cast<int>(n);
  return 0;
}

int PosixSockets::receive(SocketHandle socket, uint8_t* buffer, int size, int& received) {
  ArrivalStamp ignored;
  return receiveStamped(socket, buffer, size, received, ignored);
}

int PosixSockets::receiveStamped(SocketHandle socket, uint8_t* buffer, int size, int& received,
                                 ArrivalStamp& stamp) {
  // An empty stamp means no kernel time came with the datagram.
  stamp = {};
  const int fd = fdOf(socket);
  // Every receive, failed or not, lets the next read notification come.
  rearmRead(fd);
  if (auto it = selections_.find(fd); it != selections_.end() && it->second.pendingError != 0) {
    // An error that onReady took from SO_ERROR is reported once, by this receive, and then
    // cleared.
    return std::exchange(it->second.pendingError, 0);
  }
  iovec part{buffer, static_cast<size_t>(size)};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  // Room for exactly one control message carrying a timespec, the SCM_TIMESTAMPNS one that open
  // enabled.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t n = ::recvmsg(fd, &message, MSG_DONTWAIT);
  if (n < 0) return lastError();
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS &&
        c->cmsg_len >= CMSG_LEN(sizeof(timespec))) {
      timespec at{};
      std::memcpy(&at, CMSG_DATA(c), sizeof at);
      stamp = {ArrivalStamp::Source::kSystemClock,
               static_cast<int64_t>(at.tv_sec) * 1000000000 + at.tv_nsec};
    }
  }
  // The rest of a longer datagram is lost, as on Windows; the caller is told.
  if (message.msg_flags & MSG_TRUNC) {
    // received reports the whole buffer, which holds the first size bytes of the datagram.
    received = size;
    return wsa::kMessageSize;
  }
  received = static_cast<int>(n);
  return 0;
}

int PosixSockets::bytesWaiting(SocketHandle socket, unsigned long& count) {
  int waiting = 0;
  if (::ioctl(fdOf(socket), FIONREAD, &waiting) != 0) return lastError();
  count = static_cast<unsigned long>(waiting);
  return 0;
}

int PosixSockets::shutdownSend(SocketHandle socket) {
  return ::shutdown(fdOf(socket), SHUT_WR) == 0 ? 0 : lastError();
}

int PosixSockets::close(SocketHandle socket) {
  const int fd = fdOf(socket);
  // The selection is removed and unwatched before close, so the loop never polls a number the
  // kernel may give to a new socket.
  if (selections_.erase(fd) > 0) loop_.unwatchFd(fd);
  return ::close(fd) == 0 ? 0 : lastError();
}

int PosixSockets::selectEvents(SocketHandle socket, unsigned events, Notify notify) {
  const int fd = fdOf(socket);
  const int flags = ::fcntl(fd, F_GETFL);
  // O_NONBLOCK is forced here too, so a socket not made by open cannot block a handler.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return lastError();
  // Selecting no events cancels the selection.
  if (events == 0) {
    if (selections_.erase(fd) > 0) loop_.unwatchFd(fd);
    return 0;
  }
  Selection& selection = selections_[fd];
  // Each selection gets a new id: callbacks still queued for the previous one find no match and do
  // nothing.
  selection = Selection{events, std::move(notify), nextId_++};
  rewatch(fd, selection);
  // POLLOUT is watched only while a write is owed, so the first write notification is posted at
  // once. The weak pointer to alive_ skips it if this object is destroyed first.
  if (events & kSocketWrite) {
    loop_.post([this, alive = std::weak_ptr<char>(alive_), fd, id = selection.id] {
      if (alive.expired()) return;
      if (Selection* s = find(fd, id)) {
        // The handler is copied because it may replace or erase the selection, which would free
        // s->notify while it runs.
        auto handler = s->notify;
        handler(fd, kSocketWrite, 0);
      }
    });
  }
  return 0;
}

std::string PosixSockets::errorText(int code) {
  // Codes not listed, including plain errno values, give "Unknown error".
  switch (code) {
    case kInterrupted:
      return "Interrupted function call";
    case wsa::kAccessDenied:
      return "Permission denied";
    case kFault:
      return "Bad address";
    case wsa::kInvalidArgument:
      return "Invalid argument";
    case kTooManySockets:
      return "Too many open sockets";
    case wsa::kWouldBlock:
      return "Resource temporarily unavailable";
    case kInProgress:
      return "Operation now in progress";
    case kAlready:
      return "Operation already in progress";
    case wsa::kNotSocket:
      return "Socket operation on nonsocket";
    case kDestinationRequired:
      return "Destination address required";
    case wsa::kMessageSize:
      return "Message too long";
    case kWrongProtocol:
      return "Protocol wrong type for socket";
    case kBadOption:
      return "Bad protocol option";
    case kNoProtocol:
      return "Protocol not supported";
    case kNoSocketType:
      return "Socket type not supported";
    case kNoOperation:
      return "Operation not supported";
    case kNoFamily:
      return "Address family not supported by protocol family";
    case wsa::kAddressInUse:
      return "Address already in use";
    case kAddressNotAvailable:
      return "Cannot assign requested address";
    case kNetworkDown:
      return "Network is down";
    case kNetworkUnreachable:
      return "Network is unreachable";
    case wsa::kConnAborted:
      return "Software caused connection abort";
    case wsa::kConnReset:
      return "Connection reset by peer";
    case kNoBuffers:
      return "No buffer space available";
    case kIsConnected:
      return "Socket is already connected";
    case wsa::kNotConnected:
      return "Socket is not connected";
    case wsa::kShutdown:
      return "Cannot send after socket shutdown";
    case kTimedOut:
      return "Connection timed out";
    case kConnRefused:
      return "Connection refused";
    case kHostUnreachable:
      return "No route to host";
    case wsa::kNotInitialised:
      return "Successful WSAStartup not yet performed";
    case kSystemCallFailure:
      return "System call failure";
    case wsa::kHostNotFound:
      return "Host not found";
    case kTryAgain:
      return "Nonauthoritative host not found";
    case kNoRecovery:
      return "This is a nonrecoverable error";
    case wsa::kNoData:
      return "Valid name, no data record of requested type";
    default:
      return "Unknown error";
  }
}

// Watches POLLIN while a read notification may come, POLLOUT only while a write one is owed.
void PosixSockets::rewatch(int fd, Selection& selection) {
  short events = 0;
  if ((selection.events & kSocketRead) && selection.readArmed) events |= POLLIN;
  if (selection.watchWrite) events |= POLLOUT;
  // No interest is left, for example after a read notification and before the next receive, so the
  // fd is unwatched.
  if (events == 0) {
    loop_.unwatchFd(fd);
    return;
  }
  // The callback carries the id, so a report for a replaced selection is dropped in onReady.
  loop_.watchFd(fd, events,
                [this, fd, id = selection.id](short revents) { onReady(fd, id, revents); });
}

void PosixSockets::onReady(int fd, uint64_t id, short revents) {
  Selection* selection = find(fd, id);
  if (selection == nullptr) return;
  if (revents & POLLERR) {
    // Taking the pending error clears the condition, so poll() doesn't report it forever.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error != 0) {
      selection->pendingError = wsaError(error);
    }
  }
  // POLLERR, POLLHUP and POLLNVAL also count as readable, so the handler calls receive and learns
  // of the failure there.
  const bool readable = (revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) &&
                        (selection->events & kSocketRead) && selection->readArmed;
  const bool writable = (revents & (POLLOUT | POLLERR | POLLHUP)) && selection->watchWrite;
  // Notifications are one-shot: the flag is cleared before notifying, and poll stops reporting the
  // fd until receive re-arms it. Otherwise a level-triggered poll would repeat while data waits.
  if (readable) selection->readArmed = false;
  if (writable) selection->watchWrite = false;
  rewatch(fd, *selection);
  // A copy, because a handler may erase the selection it came from.
  auto notify = selection->notify;
  if (readable) notify(fd, kSocketRead, 0);
  // The read handler may have closed the socket or selected anew.
  if (writable && find(fd, id) != nullptr) notify(fd, kSocketWrite, 0);
}

void PosixSockets::rearmRead(int fd) {
  auto it = selections_.find(fd);
  // If the read is already armed, the poll mask is already right.
  if (it == selections_.end() || it->second.readArmed) return;
  it->second.readArmed = true;
  rewatch(fd, it->second);
}

PosixSockets::Selection* PosixSockets::find(int fd, uint64_t id) {
  auto it = selections_.find(fd);
  // A matching fd with an older id returns null, the same as a closed socket.
  return it != selections_.end() && it->second.id == id ? &it->second : nullptr;
}

}  // namespace tikla
