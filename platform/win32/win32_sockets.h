#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/lookup_worker.h"
#include "platform/socket_api.h"
#include "platform/win32/win32_loop.h"

namespace tikla {

namespace win32 {
// The arrival stamp among the control messages of a datagram WSARecvMsg returned: SO_TIMESTAMP's
// count (the performance counter's for the system's software stamps; a network card's own clock
// for hardware ones, which the reader finds outside the round trip and sets aside); none without.
ArrivalStamp ArrivalStampOf(WSAMSG& message);
}  // namespace win32

// The socket seam over Winsock (IPv4 and IPv6; host lookups through getaddrinfo on a worker
// thread, answered through the loop's posted calls): notifications are WSAAsyncSelect messages to
// the loop's window, handed to the Notify of the socket they name (a socket no longer selected is
// dropped). One instance per loop: it owns the loop's socket handler.
class Win32Sockets final : public SocketApi {
 public:
  explicit Win32Sockets(Win32Loop& loop);
  ~Win32Sockets() override;
  Win32Sockets(const Win32Sockets&) = delete;
  Win32Sockets& operator=(const Win32Sockets&) = delete;

  void lookupHost(const std::string& name, LookupDone done) override;
  int resolveHost(const std::string& name, std::vector<SocketAddress>& addresses) override;
  int resolveService(const std::string& name, const std::string& protocol, uint16_t& port) override;
  int resolveProtocol(const std::string& name, int& number) override;

  int open(AddressFamily family, int type, int protocol, SocketHandle& socket) override;
  int bind(SocketHandle socket, const SocketAddress& local) override;
  int localName(SocketHandle socket, SocketAddress& local) override;
  int setBroadcast(SocketHandle socket, bool on) override;
  int sendTo(SocketHandle socket, const uint8_t* data, int length, const SocketAddress& to,
             int& sent) override;
  int receive(SocketHandle socket, uint8_t* buffer, int size, int& received) override;
  // Where the system timestamps arrivals (SIO_TIMESTAMPING, Windows builds 20348 and later;
  // asked for when a datagram socket opens), WSARecvMsg and the SO_TIMESTAMP control message: the
  // performance counter's count at the arrival. Elsewhere (older Windows, Wine) no stamp.
  int receiveStamped(SocketHandle socket, uint8_t* buffer, int size, int& received,
                     ArrivalStamp& stamp) override;
  int bytesWaiting(SocketHandle socket, unsigned long& count) override;
  int shutdownSend(SocketHandle socket) override;
  int close(SocketHandle socket) override;
  int selectEvents(SocketHandle socket, unsigned events, Notify notify) override;
  std::string errorText(int code) override;

 private:
  void onMessage(WPARAM wParam, LPARAM lParam);

  Win32Loop& loop_;
  int startup_ = 0;  // WSAStartup's result; 0 = the library is ours until the destructor
  LookupWorker lookups_;
  std::map<SocketHandle, Notify> selected_;
  // Datagram sockets whose arrivals the system timestamps, with their WSARecvMsg.
  using ReceiveMessage = INT(WINAPI*)(SOCKET, LPWSAMSG, LPDWORD, LPWSAOVERLAPPED,
                                      LPWSAOVERLAPPED_COMPLETION_ROUTINE);
  std::map<SocketHandle, ReceiveMessage> stamped_;
};

}  // namespace tikla
