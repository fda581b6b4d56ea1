#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/lookup_worker.h"
#include "platform/posix/poll_loop.h"
#include "platform/socket_api.h"

namespace tikla {

// The socket seam over BSD sockets (IPv4 and IPv6), with Winsock's error codes and its asynchronous
// select emulated on the poll loop: a read notification comes again only after a receive; a
// write notification once when requested and again only after a send that would have blocked.
class PosixSockets final : public SocketApi {
 public:
  explicit PosixSockets(PollLoop& loop);
  ~PosixSockets() override;
  PosixSockets(const PosixSockets&) = delete;
  PosixSockets& operator=(const PosixSockets&) = delete;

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
  // The kernel's receive time (SO_TIMESTAMPNS, asked for when a datagram socket opens) on the
  // system clock.
  int receiveStamped(SocketHandle socket, uint8_t* buffer, int size, int& received,
                     ArrivalStamp& stamp) override;
  int bytesWaiting(SocketHandle socket, unsigned long& count) override;
  int shutdownSend(SocketHandle socket) override;
  int close(SocketHandle socket) override;
  int selectEvents(SocketHandle socket, unsigned events, Notify notify) override;
  std::string errorText(int code) override;

 private:
  struct Selection {
    unsigned events = 0;
    Notify notify;
    uint64_t id = 0;  // tells a posted notification whether this selection still stands
    bool readArmed = true;
    bool watchWrite = false;
    int pendingError = 0;  // reported by the next receive
  };

  void rewatch(int fd, Selection& selection);
  void onReady(int fd, uint64_t id, short revents);
  void rearmRead(int fd);
  Selection* find(int fd, uint64_t id);

  PollLoop& loop_;
  LookupWorker lookups_;
  std::map<int, Selection> selections_;
  uint64_t nextId_ = 1;
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace tikla
