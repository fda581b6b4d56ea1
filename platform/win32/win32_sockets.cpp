/*
 * Implements the program's socket layer on Winsock: sockets open non-blocking, addresses convert
 * between SocketAddress and the sockaddr forms, and every call returns 0 or a Winsock error code.
 * Readiness arrives through WSAAsyncSelect as messages to the loop's hidden window. The loop
 * passes them to onMessage, which finds the Notify that selectEvents stored in selected_. Datagram
 * sockets that accept receive timestamps keep their WSARecvMsg pointer in stamped_, so
 * receiveStamped can read the arrival counter from the control data; other sockets fall back to
 * recv. close drops both entries, so later messages for that handle are ignored.
 */
#include "platform/win32/win32_sockets.h"

#include <mswsock.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace tikla {
namespace {

// Receive timestamps (mstcpip.h of newer SDKs; not in every mingw-w64): the ioctl that switches
// them on, its argument, and the control message that carries one (a UINT64 counter value).
constexpr DWORD kSioTimestamping = 0x98000000u | 235u;  // _WSAIOW(IOC_VENDOR, 235)
constexpr ULONG kTimestampingFlagRx = 0x1;
constexpr INT kSoTimestamp = 0x300A;
// The ioctl's input buffer: only receive stamps are asked for, and open passes 0 buffered transmit
// stamps.
struct TimestampingConfig {
  ULONG flags;
  USHORT txTimestampsBuffered;
};

SOCKET toSocket(SocketHandle socket) {
  return static_cast<SOCKET>(socket);
}

int lastError() {
  return WSAGetLastError();
}

// The system's form of an address, and its length.
int toSockaddr(const SocketAddress& endpoint, sockaddr_storage& storage) {
  // Zeroed first, so fields this code never sets, such as the IPv6 flow and scope, are 0.
  storage = {};
  if (endpoint.family == kIpv6) {
    auto& address = reinterpret_cast<sockaddr_in6&>(storage);
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(endpoint.port);
    memcpy(address.sin6_addr.s6_addr, endpoint.address6.data(), 16);
    // The returned length is that of the family's own struct, and bind and sendto receive it as
    // the address length.
    return sizeof address;
  }
  // Any family other than kIpv6 is written as IPv4. The address is held in host order, which htonl
  // converts.
  auto& address = reinterpret_cast<sockaddr_in&>(storage);
  address.sin_family = AF_INET;
  address.sin_port = htons(endpoint.port);
  address.sin_addr.s_addr = htonl(endpoint.address);
  return sizeof address;
}

bool fromSockaddr(const sockaddr* address, SocketAddress& endpoint) {
  // Reset first, so an unknown family leaves a cleared endpoint. The IPv4 branch sets no family
  // and keeps the value the reset gives.
  endpoint = {};
  if (address->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    endpoint.family = kIpv6;
    endpoint.port = ntohs(in6->sin6_port);
    memcpy(endpoint.address6.data(), in6->sin6_addr.s6_addr, 16);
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

constexpr int kNoFamily = 10047;   // WSAEAFNOSUPPORT
constexpr int kNoBuffers = 10055;  // WSAENOBUFS

// Every address of `name`, IPv4 and IPv6, in the order the system prefers; blocking, and safe on
// any thread. getaddrinfo's codes are Winsock's.
int systemLookup(const std::string& name, std::vector<SocketAddress>& addresses) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Asking for one socket type keeps each address from being listed once per type. The check below
  // drops any repeats that remain, and it compares after the port is cleared.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (int code = getaddrinfo(name.c_str(), nullptr, &hints, &found); code != 0) return code;
  // Cleared only after getaddrinfo succeeds, so a failed lookup leaves the caller's vector as it
  // was.
  addresses.clear();
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    SocketAddress address;
    if (a->ai_addr == nullptr || !fromSockaddr(a->ai_addr, address)) continue;
    address.port = 0;
    if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
      addresses.push_back(address);
    }
  }
  freeaddrinfo(found);
  // A name whose only results are of other families yields an empty list and reports wsa::kNoData.
  return addresses.empty() ? wsa::kNoData : 0;
}

}  // namespace

Win32Sockets::Win32Sockets(Win32Loop& loop)
    : loop_(loop), lookups_(loop, systemLookup, kNoBuffers) {
  // startup_ keeps the result: the destructor calls WSACleanup only after a successful startup. A
  // failure does not throw; later calls return Winsock's own errors.
  WSADATA data;
  // 2.2: getaddrinfo and IPv6 sockets.
  startup_ = WSAStartup(MAKEWORD(2, 2), &data);
  loop_.setSocketHandler([this](WPARAM wParam, LPARAM lParam) { onMessage(wParam, lParam); });
}

Win32Sockets::~Win32Sockets() {
  // Cleared first, so no message reaches this object while it is destroyed.
  loop_.setSocketHandler(nullptr);
  // Selecting no events with message 0 stops notifications for every socket still selected.
  for (const auto& [socket, notify] : selected_) {
    WSAAsyncSelect(toSocket(socket), loop_.window(), 0, 0);
  }
  if (startup_ == 0) WSACleanup();
}

void Win32Sockets::lookupHost(const std::string& name, LookupDone done) {
  lookups_.start(name, std::move(done));
}

int Win32Sockets::resolveHost(const std::string& name, std::vector<SocketAddress>& addresses) {
  return systemLookup(name, addresses);
}

int Win32Sockets::resolveService(const std::string& name, const std::string& protocol,
                                 uint16_t& port) {
  const servent* service = getservbyname(name.c_str(), protocol.c_str());
  if (service == nullptr) return lastError();
  // getservbyname's s_port is in network order; ntohs gives the port in host order.
  port = ntohs(static_cast<uint16_t>(service->s_port));
  return 0;
}

int Win32Sockets::resolveProtocol(const std::string& name, int& number) {
  const protoent* entry = getprotobyname(name.c_str());
  if (entry == nullptr) return lastError();
  number = entry->p_proto;
  return 0;
}

int Win32Sockets::open(AddressFamily family, int type, int protocol, SocketHandle& socket) {
  // Any family other than kIpv6 opens an IPv4 socket.
  const SOCKET s = ::socket(family == kIpv6 ? AF_INET6 : AF_INET, type, protocol);
  if (s == INVALID_SOCKET) return lastError();
  // Non-blocking from the start: a receive never waits, selected or not.
  u_long nonBlocking = 1;
  if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
    const int code = lastError();
    closesocket(s);
    return code;
  }
  // The handle is handed out only after the socket has become non-blocking; on failure the socket
  // is closed and `socket` is left untouched.
  socket = static_cast<SocketHandle>(s);
  if (type == SOCK_DGRAM) {
    // Arrival stamps where the system has them; a refusal only means the reader notes the time.
    TimestampingConfig config{kTimestampingFlagRx, 0};
    DWORD bytes = 0;
    GUID recvMsgId = WSAID_WSARECVMSG;
    ReceiveMessage recvMsg = nullptr;
    // Both calls must succeed: the first switches stamps on, and the second fetches WSARecvMsg,
    // because recv cannot return control data. Only then does the socket join stamped_.
    if (WSAIoctl(s, kSioTimestamping, &config, sizeof config, nullptr, 0, &bytes, nullptr,
                 nullptr) == 0 &&
        WSAIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &recvMsgId, sizeof recvMsgId, &recvMsg,
                 sizeof recvMsg, &bytes, nullptr, nullptr) == 0 &&
        recvMsg != nullptr) {
      stamped_[socket] = recvMsg;
    }
  }
  return 0;
}

int Win32Sockets::bind(SocketHandle socket, const SocketAddress& local) {
  sockaddr_storage address;
  const int length = toSockaddr(local, address);
  return ::bind(toSocket(socket), asSockaddr(address), length) == 0 ? 0 : lastError();
}

int Win32Sockets::localName(SocketHandle socket, SocketAddress& local) {
  sockaddr_storage address{};
  int length = sizeof address;
  if (getsockname(toSocket(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return lastError();
  }
  // A family that is neither IPv4 nor IPv6 is reported as kNoFamily.
  if (!fromSockaddr(asSockaddr(address), local)) return kNoFamily;
  return 0;
}

int Win32Sockets::setBroadcast(SocketHandle socket, bool on) {
  const BOOL value = on ? TRUE : FALSE;
  // SO_BROADCAST takes a BOOL's bytes as its value.
  return setsockopt(toSocket(socket), SOL_SOCKET, SO_BROADCAST,
                    reinterpret_cast<const char*>(&value), sizeof value) == 0
             ? 0
             : lastError();
}

int Win32Sockets::sendTo(SocketHandle socket, const uint8_t* data, int length,
                         const SocketAddress& to, int& sent) {
  sockaddr_storage address;
  const int addressLength = toSockaddr(to, address);
  const int n = sendto(toSocket(socket), reinterpret_cast<const char*>(data), length, 0,
                       asSockaddr(address), addressLength);
  if (n == SOCKET_ERROR) return lastError();
  sent = n;
  return 0;
}

int Win32Sockets::receive(SocketHandle socket, uint8_t* buffer, int size, int& received) {
  const int n = recv(toSocket(socket), reinterpret_cast<char*>(buffer), size, 0);
  // `received` is written only for the message-size error; other codes leave it as the caller had
  // it.
  if (n == SOCKET_ERROR) {
    const int code = lastError();
    // The buffer holds the datagram's first bytes; the rest is lost.
    if (code == wsa::kMessageSize) received = size;
    return code;
  }
  received = n;
  return 0;
}

int Win32Sockets::receiveStamped(SocketHandle socket, uint8_t* buffer, int size, int& received,
                                 ArrivalStamp& stamp) {
  // Cleared first, so a failure or the plain-receive fallback returns an empty stamp.
  stamp = {};
  const auto it = stamped_.find(socket);
  if (it == stamped_.end()) return receive(socket, buffer, size, received);
  WSABUF data{static_cast<ULONG>(size), reinterpret_cast<char*>(buffer)};
  // Room for exactly one control header carrying a UINT64, aligned as that header.
  alignas(WSACMSGHDR) char control[WSA_CMSG_SPACE(sizeof(UINT64))] = {};
  WSAMSG message{};
  message.lpBuffers = &data;
  message.dwBufferCount = 1;
  message.Control = WSABUF{sizeof control, control};
  DWORD n = 0;
  // Called with no overlapped structure or completion routine: a plain non-blocking receive.
  if (it->second(toSocket(socket), &message, &n, nullptr, nullptr) == SOCKET_ERROR) {
    const int code = lastError();
    if (code == wsa::kMessageSize) received = size;
    return code;
  }
  // WSARecvMsg can report a cut-off datagram through MSG_TRUNC instead of an error. It is answered
  // as recv's message-size error, with the full buffer counted.
  if (message.dwFlags & MSG_TRUNC) {
    received = size;
    return wsa::kMessageSize;
  }
  received = static_cast<int>(n);
  // The stamp stays empty when no timestamp control message came with the datagram.
  stamp = win32::ArrivalStampOf(message);
  return 0;
}

ArrivalStamp win32::ArrivalStampOf(WSAMSG& message) {
  ArrivalStamp stamp;
  // Walks every control message; if several match, the last one wins.
  for (WSACMSGHDR* c = WSA_CMSG_FIRSTHDR(&message); c != nullptr;
       c = WSA_CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == kSoTimestamp &&
        c->cmsg_len >= WSA_CMSG_LEN(sizeof(UINT64))) {
      UINT64 count = 0;
      memcpy(&count, WSA_CMSG_DATA(c), sizeof count);
      stamp = {ArrivalStamp::Source::kCounter, static_cast<int64_t>(count)};
    }
  }
  return stamp;
}

int Win32Sockets::bytesWaiting(SocketHandle socket, unsigned long& count) {
  u_long waiting = 0;
  if (ioctlsocket(toSocket(socket), FIONREAD, &waiting) != 0) return lastError();
  count = waiting;
  return 0;
}

int Win32Sockets::shutdownSend(SocketHandle socket) {
  return shutdown(toSocket(socket), SD_SEND) == 0 ? 0 : lastError();
}

int Win32Sockets::close(SocketHandle socket) {
  // Both entries go before the close. A message still queued for this handle is then dropped by
  // onMessage, and a later socket given the same handle number finds no stale receive function.
  selected_.erase(socket);
  stamped_.erase(socket);
  return closesocket(toSocket(socket)) == 0 ? 0 : lastError();
}

int Win32Sockets::selectEvents(SocketHandle socket, unsigned events, Notify notify) {
  long wanted = 0;
  if (events & kSocketRead) wanted |= FD_READ;
  if (events & kSocketWrite) wanted |= FD_WRITE;
  // With no events, message 0 and mask 0 cancel the socket's notifications. selected_ changes only
  // after WSAAsyncSelect succeeds.
  const UINT message = wanted != 0 ? Win32Loop::kSocketMessage : 0;
  if (WSAAsyncSelect(toSocket(socket), loop_.window(), message, wanted) != 0) return lastError();
  if (wanted == 0) {
    selected_.erase(socket);
  } else {
    selected_[socket] = std::move(notify);
  }
  return 0;
}

std::string Win32Sockets::errorText(int code) {
  return win32::errorMessage(static_cast<unsigned long>(code));
}

// A message for a socket no longer selected (already closed, or re-selected to nothing) is
// dropped.
void Win32Sockets::onMessage(WPARAM wParam, LPARAM lParam) {
  const auto socket = static_cast<SocketHandle>(wParam);
  auto it = selected_.find(socket);
  if (it == selected_.end()) return;
  unsigned event = 0;
  // Only FD_READ and FD_WRITE become events; any other notification is dropped without calling
  // notify.
  switch (WSAGETSELECTEVENT(lParam)) {
    case FD_READ:
      event = kSocketRead;
      break;
    case FD_WRITE:
      event = kSocketWrite;
      break;
    default:
      return;
  }
  // A copy, because the callback may close or re-select the socket, which would erase or replace
  // the map entry it was called from.
  auto notify = it->second;
  notify(socket, event, WSAGETSELECTERROR(lParam));
}

}  // namespace tikla
