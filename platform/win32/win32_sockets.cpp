#include "platform/win32/win32_sockets.h"

#include <cstring>
#include <utility>

namespace tikla {
namespace {

SOCKET toSocket(SocketHandle socket) {
  return static_cast<SOCKET>(socket);
}

int lastError() {
  return WSAGetLastError();
}

sockaddr_in toSockaddr(const Ipv4Endpoint& endpoint) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(endpoint.port);
  address.sin_addr.s_addr = htonl(endpoint.address);
  return address;
}

const sockaddr* asSockaddr(const sockaddr_in& address) {
  return reinterpret_cast<const sockaddr*>(&address);
}

}  // namespace

Win32Sockets::Win32Sockets(Win32Loop& loop) : loop_(loop) {
  WSADATA data;
  startup_ = WSAStartup(MAKEWORD(1, 1), &data);
  loop_.setSocketHandler([this](WPARAM wParam, LPARAM lParam) { onMessage(wParam, lParam); });
}

Win32Sockets::~Win32Sockets() {
  loop_.setSocketHandler(nullptr);
  for (const auto& [socket, notify] : selected_) {
    WSAAsyncSelect(toSocket(socket), loop_.window(), 0, 0);
  }
  if (startup_ == 0) WSACleanup();
}

int Win32Sockets::resolveHost(const std::string& name, uint32_t& address) {
  const hostent* host = gethostbyname(name.c_str());
  if (host == nullptr) return lastError();
  if (host->h_addrtype != AF_INET || host->h_addr_list[0] == nullptr) return wsa::kNoData;
  in_addr first;
  memcpy(&first, host->h_addr_list[0], sizeof first);
  address = ntohl(first.s_addr);
  return 0;
}

int Win32Sockets::resolveService(const std::string& name, const std::string& protocol,
                                 uint16_t& port) {
  const servent* service = getservbyname(name.c_str(), protocol.c_str());
  if (service == nullptr) return lastError();
  port = ntohs(static_cast<uint16_t>(service->s_port));
  return 0;
}

int Win32Sockets::resolveProtocol(const std::string& name, int& number) {
  const protoent* entry = getprotobyname(name.c_str());
  if (entry == nullptr) return lastError();
  number = entry->p_proto;
  return 0;
}

int Win32Sockets::open(int type, int protocol, SocketHandle& socket) {
  const SOCKET s = ::socket(AF_INET, type, protocol);
  if (s == INVALID_SOCKET) return lastError();
  // Non-blocking from the start: a receive never waits, selected or not.
  u_long nonBlocking = 1;
  if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
    const int code = lastError();
    closesocket(s);
    return code;
  }
  socket = static_cast<SocketHandle>(s);
  return 0;
}

int Win32Sockets::bind(SocketHandle socket, const Ipv4Endpoint& local) {
  const sockaddr_in address = toSockaddr(local);
  return ::bind(toSocket(socket), asSockaddr(address), sizeof address) == 0 ? 0 : lastError();
}

int Win32Sockets::localName(SocketHandle socket, Ipv4Endpoint& local) {
  sockaddr_in address{};
  int length = sizeof address;
  if (getsockname(toSocket(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return lastError();
  }
  local = {ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
  return 0;
}

int Win32Sockets::setBroadcast(SocketHandle socket, bool on) {
  const BOOL value = on ? TRUE : FALSE;
  return setsockopt(toSocket(socket), SOL_SOCKET, SO_BROADCAST,
                    reinterpret_cast<const char*>(&value), sizeof value) == 0
             ? 0
             : lastError();
}

int Win32Sockets::sendTo(SocketHandle socket, const uint8_t* data, int length,
                         const Ipv4Endpoint& to, int& sent) {
  const sockaddr_in address = toSockaddr(to);
  const int n = sendto(toSocket(socket), reinterpret_cast<const char*>(data), length, 0,
                       asSockaddr(address), sizeof address);
  if (n == SOCKET_ERROR) return lastError();
  sent = n;
  return 0;
}

int Win32Sockets::receive(SocketHandle socket, uint8_t* buffer, int size, int& received) {
  const int n = recv(toSocket(socket), reinterpret_cast<char*>(buffer), size, 0);
  if (n == SOCKET_ERROR) {
    const int code = lastError();
    // The buffer holds the datagram's first bytes; the rest is lost.
    if (code == wsa::kMessageSize) received = size;
    return code;
  }
  received = n;
  return 0;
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
  selected_.erase(socket);
  return closesocket(toSocket(socket)) == 0 ? 0 : lastError();
}

int Win32Sockets::selectEvents(SocketHandle socket, unsigned events, Notify notify) {
  long wanted = 0;
  if (events & kSocketRead) wanted |= FD_READ;
  if (events & kSocketWrite) wanted |= FD_WRITE;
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
  auto notify = it->second;
  notify(socket, event, WSAGETSELECTERROR(lParam));
}

}  // namespace tikla
