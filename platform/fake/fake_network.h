#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fake/virtual_loop.h"
#include "platform/socket_api.h"

namespace tikla {

// "10.0.0.5" -> the address in host byte order; throws std::invalid_argument on anything else.
uint32_t ip(std::string_view dotted);
// "2001:db8::5" (full groups or one "::") -> an IPv6 address and `port`; throws
// std::invalid_argument on anything else.
SocketAddress ip6(std::string_view text, uint16_t port = 0);

// One datagram on the simulated wire, at a virtual time.
struct Datagram {
  int64_t timeMs = 0;
  SocketAddress from;
  SocketAddress to;
  std::vector<uint8_t> bytes;
};

class FakeNetwork;

// What a scripted peer does with a datagram it received. Doing nothing drops it; every send is
// one more answer.
class PeerReply {
 public:
  // Answers from the peer's own address and port, `delayMs` of virtual time after the request.
  void send(std::vector<uint8_t> bytes, int64_t delayMs = 0);
  // Answers from another port of the peer's host.
  void sendFrom(uint16_t port, std::vector<uint8_t> bytes, int64_t delayMs = 0);
  // The host answers with a port-unreachable message: the sender's next receive fails with
  // `code` (Windows reports it as a reset connection), announced by a read notification.
  void refuse(int64_t delayMs = 0, int code = wsa::kConnReset);

 private:
  friend class FakeNetwork;
  PeerReply(FakeNetwork& net, SocketAddress self, SocketAddress requester)
      : net_(net), self_(self), requester_(requester) {}

  FakeNetwork& net_;
  SocketAddress self_;
  SocketAddress requester_;
};

// The socket seam of simulations, on virtual time: a name table, this host's sockets with their
// bound ports, scripted peers elsewhere, and a record of the traffic. Readiness notifications
// follow Winsock's asynchronous-select rules: a read notification when a datagram arrives while
// reading is enabled, then none until the next receive (which posts another when more datagrams
// wait); a write notification once when selected, and again after a send that would have
// blocked. Socket handles are reused, lowest first, as the systems do.
//
//   FakeNetwork net(loop);
//   net.addHost("time.example", ip("10.0.0.5"));
//   net.peer({ip("10.0.0.5"), 123}) = [&](const Datagram& request, PeerReply& reply) {
//     reply.send(answerTo(request.bytes), 40);
//   };
class FakeNetwork final : public SocketApi {
 public:
  using Peer = std::function<void(const Datagram& request, PeerReply& reply)>;

  // Which call failNext() makes fail.
  enum class Call { open, bind, localName, setBroadcast, sendTo, selectEvents, close };

  static constexpr uint16_t kFirstEphemeralPort = 50000;

  // `localAddress` is this host's address: the source of what its sockets send.
  // `localAddress` is this host's address: the source of what its sockets send; IPv6 sockets send
  // from 2001:db8::1.
  explicit FakeNetwork(VirtualLoop& loop, uint32_t localAddress = ip("10.0.0.1"));
  ~FakeNetwork() override;
  FakeNetwork(const FakeNetwork&) = delete;
  FakeNetwork& operator=(const FakeNetwork&) = delete;

  // Name tables. Unknown host names fail with 11001; a dotted address resolves to itself.
  // Services start with "ntp" (123); protocols with "tcp", "udp" and "icmp".
  void addHost(const std::string& name, uint32_t address);
  // A name with several addresses (of either family), answered in this order.
  void addHost(const std::string& name, std::vector<SocketAddress> addresses);
  void failHost(const std::string& name, int code);
  // Lookups of `name` through lookupHost() answer `delayMs` of virtual time after they start
  // (0 by default: from the loop, at once); -1 never answers, as a DNS server that stays silent.
  void setLookupDelay(const std::string& name, int64_t delayMs);
  static constexpr int64_t kNeverAnswers = -1;
  void addService(const std::string& name, uint16_t port);
  void addProtocol(const std::string& name, int number);
  // Every host name looked up, in order.
  const std::vector<std::string>& hostLookups() const { return hostLookups_; }

  // The peer at `at`; assign a script to it (an empty one removes it). A datagram sent where no
  // peer is goes nowhere. A broadcast reaches every peer on its port.
  Peer& peer(const SocketAddress& at);

  // Delivers `bytes` from `from` to this host's port `toPort` at virtual time `atMs`; lost when
  // no socket is bound there then.
  void inject(const SocketAddress& from, uint16_t toPort, std::vector<uint8_t> bytes, int64_t atMs);
  // At `atMs`, the next receive of the socket bound to `localPort` fails with `code`, and a read
  // notification announces it.
  void failReceive(uint16_t localPort, int code, int64_t atMs);
  // The next `times` calls of `call` fail with `code`. A send failing with 10035 is followed by
  // a write notification, as when the system can take data again.
  void failNext(Call call, int code, int times = 1);

  // How long a send call takes: `beforeNs` until the datagram leaves, `afterNs` more until the
  // call returns (time below the loop's millisecond: VirtualLoop::elapseNs).
  void sendTakes(int64_t beforeNs, int64_t afterNs) {
    sendBeforeNs_ = beforeNs;
    sendAfterNs_ = afterNs;
  }

  // How receiveStamped stamps a datagram's arrival: with no stamp by default, as a system without
  // receive timestamps (Wine); with what `stamper` makes of the datagram otherwise (its timeMs is
  // the virtual time it arrived).
  using Stamper = std::function<ArrivalStamp(const Datagram& arrived)>;
  void stampArrivals(Stamper stamper) { stamper_ = std::move(stamper); }

  // Every datagram this host's sockets sent, and every one that reached them.
  const std::vector<Datagram>& sent() const { return sent_; }
  const std::vector<Datagram>& delivered() const { return delivered_; }
  // Open sockets (a simulation ends with none it didn't expect).
  int openSockets() const { return static_cast<int>(sockets_.size()); }
  uint32_t localAddress() const { return localAddress_; }

  // SocketApi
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
  int receiveStamped(SocketHandle socket, uint8_t* buffer, int size, int& received,
                     ArrivalStamp& stamp) override;
  int bytesWaiting(SocketHandle socket, unsigned long& count) override;
  int shutdownSend(SocketHandle socket) override;
  int close(SocketHandle socket) override;
  int selectEvents(SocketHandle socket, unsigned events, Notify notify) override;
  std::string errorText(int code) override;

 private:
  friend class PeerReply;

  struct Socket {
    AddressFamily family = kIpv4;
    SocketAddress local;
    bool bound = false;
    bool broadcast = false;
    std::deque<Datagram> inbox;
    int pendingError = 0;
    unsigned events = 0;
    Notify notify;
    uint64_t selection = 0;  // tells a scheduled notification whether this selection stands
    bool readArmed = true;
  };

  struct PeerEntry {
    SocketAddress at;
    Peer script;
  };

  int answer(const std::string& name, std::vector<SocketAddress>& addresses) const;
  Socket* find(SocketHandle socket);
  int injected(Call call);
  int bindEphemeral(Socket& socket);
  bool portInUse(uint16_t port) const;
  void reachPeers(const Datagram& datagram);
  void deliverAt(int64_t atMs, Datagram datagram);
  void deliver(Datagram datagram);
  void failReceiveNow(uint16_t localPort, int code);
  Socket* boundTo(uint16_t port, SocketHandle* handle = nullptr);
  // Schedules a read notification when reading is enabled and something waits.
  void announceRead(SocketHandle handle, Socket& socket);
  void announce(SocketHandle handle, uint64_t selection, unsigned event);

  VirtualLoop& loop_;
  int64_t sendBeforeNs_ = 0;
  int64_t sendAfterNs_ = 0;
  uint32_t localAddress_;
  SocketAddress localAddress6_;
  std::map<std::string, std::vector<SocketAddress>> hosts_;
  std::map<std::string, int64_t> lookupDelays_;
  std::map<std::string, int> failingHosts_;
  std::map<std::string, uint16_t> services_;
  std::map<std::string, int> protocols_;
  std::vector<std::string> hostLookups_;
  std::map<std::string, PeerEntry> peers_;
  std::map<SocketHandle, Socket> sockets_;
  std::map<Call, std::deque<int>> failures_;
  std::vector<Datagram> sent_;
  std::vector<Datagram> delivered_;
  Stamper stamper_;
  uint16_t nextEphemeral_ = kFirstEphemeralPort;
  uint64_t nextSelection_ = 1;
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace tikla
