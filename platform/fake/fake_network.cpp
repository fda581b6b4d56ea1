/*
 * Simulates a host's datagram sockets and name lookups on a virtual loop for tests. Sockets live
 * in a handle map, and a send records the datagram and runs any scripted peer at its destination
 * straight away. The peer's answers, injected datagrams and receive failures are scheduled on the
 * loop and land in the inbox of the socket bound to the target port. Readiness reaches callers
 * through notifications the loop runs later, each tagged with the socket's selection number so
 * that reselecting or closing silences older ones. Scheduled callbacks hold a weak reference to
 * alive_, so any that run after the network is destroyed do nothing.
 */
#include "platform/fake/fake_network.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace tikla {
namespace {

constexpr uint32_t kBroadcast = 0xFFFFFFFF;
constexpr uint32_t kLoopback = 0x7F000001;
// Handles are searched upward from here, so the lowest free handle at or above it is given out.
constexpr SocketHandle kFirstHandle = 100;
constexpr int kAddressNotAvailable = 10049;  // WSAEADDRNOTAVAIL

// One key per address and port, of either family.
std::string keyOf(const SocketAddress& endpoint) {
  // The family byte leads so that addresses of the two families never share a key; IPv4 appends
  // decimal digits, IPv6 the raw address bytes.
  std::string key(1, static_cast<char>(endpoint.family));
  if (endpoint.family == kIpv6) {
    key.append(endpoint.address6.begin(), endpoint.address6.end());
  } else {
    key += std::to_string(endpoint.address);
  }
  return key + ":" + std::to_string(endpoint.port);
}

bool isZero6(const SocketAddress& address) {
  for (uint8_t b : address.address6) {
    if (b != 0) return false;
  }
  return true;
}

bool isLoopback6(const SocketAddress& address) {
  SocketAddress loopback;
  loopback.address6[15] = 1;
  // Compares only the address bytes, not the family or port.
  return address.address6 == loopback.address6;
}

bool parseDotted(std::string_view text, uint32_t& address) {
  address = 0;
  std::size_t i = 0;
  for (int group = 0; group < 4; ++group) {
    if (group > 0) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
    const std::size_t start = i;
    unsigned value = 0;
    // The value <= 255 guard stops reading once a group overflows, so "1000.0.0.1" reaches 1000
    // and fails below; leading zeros are accepted.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && value <= 255) {
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
      ++i;
    }
    if (i == start || value > 255) return false;
    address = (address << 8) | value;
  }
  // Text after the fourth group, as in "1.2.3.4.5", makes the parse fail.
  return i == text.size();
}

}  // namespace

uint32_t ip(std::string_view dotted) {
  uint32_t address = 0;
  if (!parseDotted(dotted, address)) {
    throw std::invalid_argument("not a dotted IPv4 address: " + std::string(dotted));
  }
  return address;
}

SocketAddress ip6(std::string_view text, uint16_t port) {
  // Groups before and after an optional "::".
  const auto bad = [&] {
    return std::invalid_argument("not an IPv6 address: " + std::string(text));
  };
  // Splits on single colons; an empty group from a stray colon, more than four hex digits or a
  // non-hex character throws.
  const auto groupsOf = [&](std::string_view part) {
    std::vector<uint16_t> groups;
    while (!part.empty()) {
      const std::size_t end = part.find(':');
      const std::string_view group = part.substr(0, end);
      if (group.empty() || group.size() > 4) throw bad();
      unsigned value = 0;
      for (char c : group) {
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) throw bad();
        value = value * 16 + static_cast<unsigned>(digit);
      }
      groups.push_back(static_cast<uint16_t>(value));
      part = end == std::string_view::npos ? std::string_view() : part.substr(end + 1);
    }
    return groups;
  };
  // Only the first "::" is the gap; in "1::2::3" the tail "2::3" yields an empty group and throws.
  const std::size_t gap = text.find("::");
  std::vector<uint16_t> head = groupsOf(text.substr(0, gap));
  std::vector<uint16_t> tail;
  if (gap != std::string_view::npos) tail = groupsOf(text.substr(gap + 2));
  // Without a gap exactly eight groups are needed; with one at most seven, since "::" stands for
  // at least one zero group.
  if (gap == std::string_view::npos ? head.size() != 8 : head.size() + tail.size() > 7) throw bad();
  // Zero-fills the head up to where the tail starts: for "2001:db8::1" the head {2001, db8} grows
  // to seven groups and the tail's 1 becomes the eighth.
  head.resize(8 - tail.size());
  head.insert(head.end(), tail.begin(), tail.end());
  SocketAddress address;
  address.family = kIpv6;
  address.port = port;
  // Each 16-bit group is stored high byte first.
  for (int g = 0; g < 8; ++g) {
    address.address6[2 * g] = static_cast<uint8_t>(head[g] >> 8);
    address.address6[2 * g + 1] = static_cast<uint8_t>(head[g] & 0xFF);
  }
  return address;
}

// ---- PeerReply

void PeerReply::send(std::vector<uint8_t> bytes, int64_t delayMs) {
  sendFrom(self_.port, std::move(bytes), delayMs);
}

void PeerReply::sendFrom(uint16_t port, std::vector<uint8_t> bytes, int64_t delayMs) {
  // The answer comes from the peer's host with the chosen port, goes to the requester, and is
  // delivered at the current virtual time plus delayMs.
  SocketAddress from = self_;
  from.port = port;
  net_.deliverAt(net_.loop_.now() + delayMs, Datagram{0, from, requester_, std::move(bytes)});
}

void PeerReply::refuse(int64_t delayMs, int code) {
  // Fails the socket bound to the requester's port; delivery and failures match ports only, not
  // addresses.
  net_.failReceive(requester_.port, code, net_.loop_.now() + delayMs);
}

// ---- FakeNetwork

FakeNetwork::FakeNetwork(VirtualLoop& loop, uint32_t localAddress)
    : loop_(loop),
      localAddress_(localAddress),
      localAddress6_(ip6("2001:db8::1")),
      services_{{"ntp", 123}},
      protocols_{{"tcp", 6}, {"udp", 17}, {"icmp", 1}} {}

FakeNetwork::~FakeNetwork() = default;

void FakeNetwork::addHost(const std::string& name, uint32_t address) {
  addHost(name, std::vector<SocketAddress>{SocketAddress{address, 0}});
}

void FakeNetwork::addHost(const std::string& name, std::vector<SocketAddress> addresses) {
  // A name is either known or failing, never both: adding clears a failure and failHost clears the
  // addresses.
  failingHosts_.erase(name);
  // Ports are cleared so lookups answer addresses only, whatever ports the caller passed.
  for (SocketAddress& a : addresses) a.port = 0;
  hosts_[name] = std::move(addresses);
}

void FakeNetwork::setLookupDelay(const std::string& name, int64_t delayMs) {
  lookupDelays_[name] = delayMs;
}

void FakeNetwork::failHost(const std::string& name, int code) {
  hosts_.erase(name);
  failingHosts_[name] = code;
}

void FakeNetwork::addService(const std::string& name, uint16_t port) {
  services_[name] = port;
}

void FakeNetwork::addProtocol(const std::string& name, int number) {
  protocols_[name] = number;
}

FakeNetwork::Peer& FakeNetwork::peer(const SocketAddress& at) {
  // Creates the entry on first use; each call refreshes the stored address that broadcasts compare
  // against, and hands back the script for assignment.
  PeerEntry& entry = peers_[keyOf(at)];
  entry.at = at;
  return entry.script;
}

void FakeNetwork::inject(const SocketAddress& from, uint16_t toPort, std::vector<uint8_t> bytes,
                         int64_t atMs) {
  deliverAt(atMs, Datagram{0, from, {localAddress_, toPort}, std::move(bytes)});
}

void FakeNetwork::failReceive(uint16_t localPort, int code, int64_t atMs) {
  // If the network is gone when the loop runs this, nothing happens.
  loop_.schedule(atMs, [this, alive = std::weak_ptr<char>(alive_), localPort, code] {
    if (!alive.expired()) failReceiveNow(localPort, code);
  });
}

void FakeNetwork::failNext(Call call, int code, int times) {
  // Codes queue behind earlier ones for the same call and are used first in, first out.
  for (int i = 0; i < times; ++i) failures_[call].push_back(code);
}

// ---- lookups

int FakeNetwork::answer(const std::string& name, std::vector<SocketAddress>& addresses) const {
  addresses.clear();
  // A failing name wins even when it also parses as a dotted address.
  if (auto it = failingHosts_.find(name); it != failingHosts_.end()) return it->second;
  if (auto it = hosts_.find(name); it != hosts_.end()) {
    addresses = it->second;
    return 0;
  }
  uint32_t address = 0;
  if (!parseDotted(name, address)) return wsa::kHostNotFound;
  addresses.push_back({address, 0});
  return 0;
}

void FakeNetwork::lookupHost(const std::string& name, LookupDone done) {
  hostLookups_.push_back(name);
  std::vector<SocketAddress> addresses;
  // The answer is fixed when the lookup starts; addHost or failHost calls during the delay don't
  // change it.
  const int code = answer(name, addresses);
  const auto delay = lookupDelays_.find(name);
  const int64_t delayMs = delay != lookupDelays_.end() ? delay->second : 0;
  // Any negative delay drops the lookup, not only kNeverAnswers; done is then never called.
  if (delayMs < 0) return;  // the silent server: no answer, ever
  loop_.schedule(loop_.now() + delayMs,
                 [alive = std::weak_ptr<char>(alive_), done = std::move(done), code,
                  addresses = std::move(addresses)]() mutable {
                   if (!alive.expired()) done(code, std::move(addresses));
                 });
}

int FakeNetwork::resolveHost(const std::string& name, std::vector<SocketAddress>& addresses) {
  hostLookups_.push_back(name);
  // Answers at once, ignoring any lookup delay, but is still recorded in hostLookups.
  return answer(name, addresses);
}

int FakeNetwork::resolveService(const std::string& name, const std::string& /*protocol*/,
                                uint16_t& port) {
  // Every protocol shares one service table.
  auto it = services_.find(name);
  if (it == services_.end()) return wsa::kNoData;
  port = it->second;
  return 0;
}

int FakeNetwork::resolveProtocol(const std::string& name, int& number) {
  auto it = protocols_.find(name);
  if (it == protocols_.end()) return wsa::kNoData;
  number = it->second;
  return 0;
}

// ---- sockets

int FakeNetwork::open(AddressFamily family, int /*type*/, int /*protocol*/, SocketHandle& socket) {
  if (int code = injected(Call::open)) return code;
  // After closing 100 while 101 stays open, the next open gets 100 again.
  SocketHandle handle = kFirstHandle;
  while (sockets_.count(handle) != 0) ++handle;
  sockets_[handle] = Socket{};
  sockets_[handle].family = family;
  sockets_[handle].local.family = family;
  socket = handle;
  return 0;
}

int FakeNetwork::bind(SocketHandle socket, const SocketAddress& local) {
  Socket* s = find(socket);
  if (s == nullptr) return wsa::kNotSocket;
  // The handle is checked before injected failures, so a bad handle never uses one up.
  if (int code = injected(Call::bind)) return code;
  // A second bind, or an address of the other family, is rejected.
  if (s->bound || local.family != s->family) return wsa::kInvalidArgument;
  // Only the wildcard, this host's own address or loopback can be bound.
  if (local.family == kIpv6) {
    if (!isZero6(local) && local.address6 != localAddress6_.address6 && !isLoopback6(local)) {
      return kAddressNotAvailable;
    }
  } else if (local.address != 0 && local.address != localAddress_ && local.address != kLoopback) {
    return kAddressNotAvailable;
  }
  // Port 0 picks an ephemeral port but keeps the requested address.
  if (local.port == 0) {
    s->local.address = local.address;
    s->local.address6 = local.address6;
    return bindEphemeral(*s);
  }
  // Ports are shared across families and addresses: any bound socket on the port blocks it.
  if (portInUse(local.port)) return wsa::kAddressInUse;
  s->local = local;
  s->bound = true;
  return 0;
}

int FakeNetwork::localName(SocketHandle socket, SocketAddress& local) {
  Socket* s = find(socket);
  if (s == nullptr) return wsa::kNotSocket;
  if (int code = injected(Call::localName)) return code;
  if (!s->bound) return wsa::kInvalidArgument;
  local = s->local;
  return 0;
}

int FakeNetwork::setBroadcast(SocketHandle socket, bool on) {
  Socket* s = find(socket);
  if (s == nullptr) return wsa::kNotSocket;
  if (int code = injected(Call::setBroadcast)) return code;
  s->broadcast = on;
  return 0;
}

int FakeNetwork::sendTo(SocketHandle socket, const uint8_t* data, int length,
                        const SocketAddress& to, int& sent) {
  Socket* s = find(socket);
  if (s == nullptr) return wsa::kNotSocket;
  if (int code = injected(Call::sendTo)) {
    // A selected writer gets a write notification after a would-block, as when the system can take
    // data again.
    if (code == wsa::kWouldBlock && (s->events & kSocketWrite)) {
      announce(socket, s->selection, kSocketWrite);
    }
    return code;
  }
  if (to.family != s->family) return 10047;  // WSAEAFNOSUPPORT
  // Sending to the IPv4 broadcast address needs setBroadcast(true) first.
  if (to.family == kIpv4 && to.address == kBroadcast && !s->broadcast) return wsa::kAccessDenied;
  // A first send binds the socket to an ephemeral port.
  if (!s->bound) {
    if (int code = bindEphemeral(*s)) return code;
  }
  const std::size_t count = length > 0 ? static_cast<std::size_t>(length) : 0;
  SocketAddress from = s->local;
  // A wildcard source is replaced by this host's address for peers and the sent record; the
  // socket's own local address stays wildcard.
  if (from.family == kIpv6 && isZero6(from)) from.address6 = localAddress6_.address6;
  if (from.family == kIpv4 && from.address == 0) from.address = localAddress_;
  // Stamped with the send time; a negative length sends nothing.
  Datagram datagram{loop_.now(), from, to, std::vector<uint8_t>(data, data + count)};
  sent_.push_back(datagram);
  sent = static_cast<int>(count);
  // Peers run between the two elapsed intervals, so replies they schedule are timed from when the
  // datagram left, before the call returns.
  loop_.elapseNs(sendBeforeNs_);
  reachPeers(datagram);
  loop_.elapseNs(sendAfterNs_);
  return 0;
}

int FakeNetwork::receive(SocketHandle socket, uint8_t* buffer, int size, int& received) {
  Socket* s = find(socket);
  if (s == nullptr) return wsa::kNotSocket;
  int code = 0;
  if (s->pendingError != 0) {
    // A pending error comes before any queued datagram and is cleared by this one receive.
    code = std::exchange(s->pendingError, 0);
  } else if (s->inbox.empty()) {
    code = wsa::kWouldBlock;
  } else {
    // A datagram larger than the buffer is cut short and the rest discarded: 60 bytes into a
    // 48-byte buffer copies 48, pops the datagram and returns kMessageSize.
    const std::vector<uint8_t> bytes = std::move(s->inbox.front().bytes);
    s->inbox.pop_front();
    const std::size_t room = size > 0 ? static_cast<std::size_t>(size) : 0;
    const std::size_t taken = std::min(room, bytes.size());
    if (taken > 0) std::memcpy(buffer, bytes.data(), taken);
    received = static_cast<int>(taken);
    if (bytes.size() > room) code = wsa::kMessageSize;
  }
  // Every receive enables the next read notification, which comes at once if more waits.
  s->readArmed = true;
  announceRead(socket, *s);
  return code;
}

int FakeNetwork::receiveStamped(SocketHandle socket, uint8_t* buffer, int size, int& received,
                                ArrivalStamp& stamp) {
  stamp = {};
  // The stamp comes from the front datagram before receive removes it, and only when receive will
  // take one.
  if (Socket* s = find(socket);
      s != nullptr && stamper_ && s->pendingError == 0 && !s->inbox.empty()) {
    stamp = stamper_(s->inbox.front());
  }
  return receive(socket, buffer, size, received);
}

int FakeNetwork::bytesWaiting(SocketHandle socket, unsigned long& count) {
  Socket* s = find(socket);
  if (s == nullptr) return wsa::kNotSocket;
  count = 0;
  // Sums every queued datagram, not just the next.
  for (const Datagram& d : s->inbox) count += static_cast<unsigned long>(d.bytes.size());
  return 0;
}

int FakeNetwork::shutdownSend(SocketHandle socket) {
  // Only checks the handle; sending stays possible afterwards.
  return find(socket) != nullptr ? 0 : wsa::kNotSocket;
}

int FakeNetwork::close(SocketHandle socket) {
  if (find(socket) == nullptr) return wsa::kNotSocket;
  if (int code = injected(Call::close)) return code;
  // Erasing frees the handle and port; notifications already scheduled find no socket and are
  // dropped.
  sockets_.erase(socket);
  return 0;
}

int FakeNetwork::selectEvents(SocketHandle socket, unsigned events, Notify notify) {
  Socket* s = find(socket);
  if (s == nullptr) return wsa::kNotSocket;
  if (int code = injected(Call::selectEvents)) return code;
  s->events = events;
  // Selecting no events drops the callback and sets selection 0, which stales any scheduled
  // notifications.
  s->notify = events != 0 ? std::move(notify) : Notify{};
  s->selection = events != 0 ? nextSelection_++ : 0;
  // Re-armed so that what already waits is reported at once under the new selection.
  s->readArmed = true;
  if (events & kSocketWrite) announce(socket, s->selection, kSocketWrite);
  announceRead(socket, *s);
  return 0;
}

// Winsock's names for its codes: texts that say exactly which code a test produced.
std::string FakeNetwork::errorText(int code) {
  switch (code) {
    case wsa::kAccessDenied:
      return "WSAEACCES";
    case wsa::kInvalidArgument:
      return "WSAEINVAL";
    case 10024:
      return "WSAEMFILE";
    case wsa::kWouldBlock:
      return "WSAEWOULDBLOCK";
    case wsa::kNotSocket:
      return "WSAENOTSOCK";
    case wsa::kMessageSize:
      return "WSAEMSGSIZE";
    case wsa::kAddressInUse:
      return "WSAEADDRINUSE";
    case kAddressNotAvailable:
      return "WSAEADDRNOTAVAIL";
    case 10047:
      return "WSAEAFNOSUPPORT";
    case 10051:
      return "WSAENETUNREACH";
    case wsa::kConnAborted:
      return "WSAECONNABORTED";
    case wsa::kConnReset:
      return "WSAECONNRESET";
    case 10055:
      return "WSAENOBUFS";
    case wsa::kNotConnected:
      return "WSAENOTCONN";
    case wsa::kShutdown:
      return "WSAESHUTDOWN";
    case 10065:
      return "WSAEHOSTUNREACH";
    case wsa::kNotInitialised:
      return "WSANOTINITIALISED";
    case wsa::kHostNotFound:
      return "WSAHOST_NOT_FOUND";
    case 11002:
      return "WSATRY_AGAIN";
    case wsa::kNoData:
      return "WSANO_DATA";
    default:
      // Unnamed codes keep their number in the text.
      return "error " + std::to_string(code);
  }
}

// ---- inside

FakeNetwork::Socket* FakeNetwork::find(SocketHandle socket) {
  auto it = sockets_.find(socket);
  return it != sockets_.end() ? &it->second : nullptr;
}

int FakeNetwork::injected(Call call) {
  auto it = failures_.find(call);
  if (it == failures_.end() || it->second.empty()) return 0;
  const int code = it->second.front();
  it->second.pop_front();
  return code;
}

int FakeNetwork::bindEphemeral(Socket& socket) {
  // Tries each port from kFirstEphemeralPort to 65535 at most once, 15536 tries, starting where
  // the last search stopped and wrapping from 65535 back to kFirstEphemeralPort.
  for (int tries = 0; tries <= 65535 - kFirstEphemeralPort; ++tries) {
    const uint16_t port = nextEphemeral_;
    nextEphemeral_ = port == 65535 ? kFirstEphemeralPort : static_cast<uint16_t>(port + 1);
    if (!portInUse(port)) {
      socket.local.port = port;
      socket.bound = true;
      return 0;
    }
  }
  return wsa::kAddressInUse;
}

bool FakeNetwork::portInUse(uint16_t port) const {
  return std::any_of(sockets_.begin(), sockets_.end(), [port](const auto& entry) {
    return entry.second.bound && entry.second.local.port == port;
  });
}

void FakeNetwork::reachPeers(const Datagram& datagram) {
  std::vector<SocketAddress> reached;
  // A broadcast reaches every scripted IPv4 peer on the destination port, whatever its address;
  // anything else reaches only the peer at its exact address and port.
  if (datagram.to.family == kIpv4 && datagram.to.address == kBroadcast) {
    for (const auto& [key, entry] : peers_) {
      if (entry.script && entry.at.family == kIpv4 && entry.at.port == datagram.to.port) {
        reached.push_back(entry.at);
      }
    }
  } else {
    reached.push_back(datagram.to);
  }
  for (const SocketAddress& at : reached) {
    // Looked up again so that a script emptied, even by an earlier script in this loop, is
    // skipped.
    auto it = peers_.find(keyOf(at));
    if (it == peers_.end() || !it->second.script) continue;
    Peer script = it->second.script;  // the script may replace itself
    PeerReply reply(*this, at, datagram.from);
    script(datagram, reply);
  }
}

void FakeNetwork::deliverAt(int64_t atMs, Datagram datagram) {
  loop_.schedule(
      atMs, [this, alive = std::weak_ptr<char>(alive_), datagram = std::move(datagram)]() mutable {
        if (!alive.expired()) deliver(std::move(datagram));
      });
}

void FakeNetwork::deliver(Datagram datagram) {
  SocketHandle handle = kNoSocket;
  // Matches the port only; the lowest handle bound to it takes the datagram, and with none it is
  // lost.
  Socket* s = boundTo(datagram.to.port, &handle);
  if (s == nullptr) return;  // nobody listens there any more: lost
  // Rewritten to the arrival time, which stampers and delivered() see.
  datagram.timeMs = loop_.now();
  delivered_.push_back(datagram);
  s->inbox.push_back(std::move(datagram));
  announceRead(handle, *s);
}

void FakeNetwork::failReceiveNow(uint16_t localPort, int code) {
  SocketHandle handle = kNoSocket;
  Socket* s = boundTo(localPort, &handle);
  if (s == nullptr) return;
  // A newer failure replaces one not yet received.
  s->pendingError = code;
  announceRead(handle, *s);
}

FakeNetwork::Socket* FakeNetwork::boundTo(uint16_t port, SocketHandle* handle) {
  for (auto& [h, s] : sockets_) {
    if (s.bound && s.local.port == port) {
      if (handle != nullptr) *handle = h;
      return &s;
    }
  }
  return nullptr;
}

void FakeNetwork::announceRead(SocketHandle handle, Socket& socket) {
  // The flag is cleared after posting, so one notification covers all that waits until the next
  // receive re-arms it.
  if (!(socket.events & kSocketRead) || !socket.readArmed) return;
  if (socket.inbox.empty() && socket.pendingError == 0) return;
  socket.readArmed = false;
  announce(handle, socket.selection, kSocketRead);
}

// Like a window message: it comes from the loop, and only while the selection it was for stands.
void FakeNetwork::announce(SocketHandle handle, uint64_t selection, unsigned event) {
  // Posted to the loop for the current virtual time instead of called directly.
  loop_.schedule(loop_.now(),
                 [this, alive = std::weak_ptr<char>(alive_), handle, selection, event] {
                   if (alive.expired()) return;
                   Socket* s = find(handle);
                   if (s == nullptr || s->selection != selection) return;
                   // Copied first so the callback can reselect or close the socket, replacing the
                   // stored function, while this copy runs.
                   auto notify = s->notify;
                   notify(handle, event, 0);
                 });
}

}  // namespace tikla
