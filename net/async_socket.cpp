#include "net/async_socket.h"

#include <algorithm>
#include <utility>

namespace tikla {
namespace {

constexpr uint32_t kBroadcast = 0xFFFFFFFF;

std::string Trim(const std::string& text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

// After these the socket is of no more use: the endpoint closes itself.
bool IsFatalSendError(int code) {
  switch (code) {
    case wsa::kInvalidArgument:
    case wsa::kNotSocket:
    case wsa::kConnAborted:
    case wsa::kConnReset:
    case wsa::kNotConnected:
    case wsa::kShutdown:
      return true;
    default:
      return false;
  }
}

}  // namespace

TAsyncSocket::TAsyncSocket(EventLoop& loop, SocketApi& api) : loop_(loop), api_(api) {
  RestoreDefaults();
}

TAsyncSocket::~TAsyncSocket() {
  destroying_ = true;
  try {
    Close();
  } catch (...) {
    // Nothing can be reported any more.
  }
  if (socket_ != kNoSocket) DropSocket();
}

// ---- properties

void TAsyncSocket::SetProto(const std::string& value) {
  SetRemoteText(proto_, value, "Proto");
}
void TAsyncSocket::SetAddr(const std::string& value) {
  SetRemoteText(addr_, value, "Addr");
}
void TAsyncSocket::SetPort(const std::string& value) {
  SetRemoteText(port_, value, "Port");
}

void TAsyncSocket::SetLocalPort(const std::string& value) {
  if (!CheckClosedFor("LocalPort")) return;
  localPort_ = value;
  localPortResolved_ = false;
}

void TAsyncSocket::SetLocalAddr(const std::string& value) {
  if (!CheckClosedFor("LocalAddr")) return;
  localAddr_ = Trim(value);
  if (localAddr_.empty()) localAddr_ = "0.0.0.0";
}

void TAsyncSocket::SetRemoteText(TextProperty& property, const std::string& value,
                                 const char* name) {
  std::string text = Trim(value);
  if (property.assigned && text == property.text) return;
  if (!CheckClosedFor(name)) return;
  property.text = std::move(text);
  property.assigned = !property.text.empty();
  property.resolved = false;
}

bool TAsyncSocket::CheckClosedFor(const char* name) {
  if (state_ == wsClosed) return true;
  Error(std::string("Cannot change ") + name + " if not closed");
  return false;
}

// The texts of Addr and Port stay readable, but count as not set until set again.
void TAsyncSocket::RestoreDefaults() {
  RememberOutcome();
  remote_ = {};
  remoteKnown_ = false;
  fromName_ = false;
  ++lookup_;  // an answer still to come is for nobody
  addr_.assigned = addr_.resolved = false;
  port_.assigned = port_.resolved = false;
  proto_ = {"tcp", true, true};
  protocol_ = {6, kStreamSocket};
  localPort_ = "0";
  localPortResolved_ = false;
  localAddr_ = "0.0.0.0";
  local_ = {};
  socket_ = kNoSocket;
  state_ = wsClosed;
  queue_.Clear();
  closeReported_ = false;
}

std::string TAsyncSocket::RemoteAddress() const {
  return remoteKnown_ ? FormatAddress(remote_) : std::string();
}

// ---- Connect

void TAsyncSocket::Connect() {
  RememberOutcome();
  if (!CheckReadyToConnect() || !ResolveProperties()) return;
  if (!addr_.resolved) {
    StartLookup();
    return;
  }
  OpenResolved();
}

bool TAsyncSocket::CheckReadyToConnect() {
  if ((socket_ != kNoSocket && state_ != wsClosed) || state_ == wsConnecting) {
    Error("Connect: Socket already in use");
    return false;
  }
  if (!port_.assigned) {
    Error("Connect: No Port Specified");
    return false;
  }
  if (!addr_.assigned) {
    Error("Connect: No IP Address Specified");
    return false;
  }
  if (!proto_.assigned) {
    Error("Connect: No Protocol Specified");
    return false;
  }
  return true;
}

// Each value is resolved once after its property was set. Nothing exists yet when one fails. An
// address written as numbers is taken here; a host name is left to the lookup.
bool TAsyncSocket::ResolveProperties() {
  const auto failed = [this](const std::string& error, int code) {
    Error("connect: " + error, code);
    return false;
  };
  if (!proto_.resolved) {
    const auto r = ResolveProto(api_, proto_.text);
    if (!r.ok()) return failed(r.error, r.code);
    protocol_ = r.value;
    proto_.resolved = true;
  }
  // Only the datagram path exists: a stream or raw socket would silently behave as something else.
  if (protocol_.type != kDatagramSocket) {
    Error("Connect: Only udp is supported");
    return false;
  }
  if (!port_.resolved) {
    const auto r = ResolvePort(api_, port_.text, proto_.text);
    if (!r.ok()) return failed(r.error, r.code);
    remote_.port = r.value;
    port_.resolved = true;
  }
  if (!localPortResolved_) {
    const auto r = ResolvePort(api_, localPort_, proto_.text);
    if (!r.ok()) return failed(r.error, r.code);
    local_.port = r.value;
    localPortResolved_ = true;
  }
  if (!addr_.resolved) {
    if (const auto numeric = ParseNumericHost(addr_.text)) {
      const uint16_t port = remote_.port;
      remote_ = *numeric;
      remote_.port = port;
      fromName_ = false;
      addr_.resolved = true;
      remoteKnown_ = true;
    }
  }
  return true;
}

// The endpoint waits for the answer in wsConnecting, without a socket.
void TAsyncSocket::StartLookup() {
  state_ = wsConnecting;
  const uint64_t lookup = ++lookup_;
  api_.lookupHost(addr_.text, [this, alive = std::weak_ptr<char>(alive_), lookup](
                                  int code, std::vector<SocketAddress> addresses) {
    if (alive.expired() || lookup != lookup_ || state_ != wsConnecting) return;
    LookupAnswered(code, std::move(addresses));
  });
}

// From the loop: the opening goes on as it would have inside Connect, or fails as a name that
// cannot be resolved always has.
void TAsyncSocket::LookupAnswered(int code, std::vector<SocketAddress> addresses) {
  state_ = wsClosed;
  if (code == 0 && addresses.empty()) code = wsa::kNoData;
  if (code != 0) {
    Error("connect: " + HostLookupError(api_, addr_.text, code), code);
    return;
  }
  const uint16_t port = remote_.port;
  remote_ = ChooseAddress(addresses);
  remote_.port = port;
  fromName_ = true;
  addr_.resolved = true;
  remoteKnown_ = true;
  OpenResolved();
}

// The address that answered last time, while the name still has it; else the first address that
// has not been asked in vain since; when every one has, the round starts again from the first.
SocketAddress TAsyncSocket::ChooseAddress(const std::vector<SocketAddress>& addresses) {
  constexpr std::size_t kNamesKept = 64;
  if (names_.size() > kNamesKept && names_.count(addr_.text) == 0) names_.clear();
  NameMemory& memory = names_[addr_.text];
  const auto listed = [&](const SocketAddress& a) {
    return std::find(addresses.begin(), addresses.end(), a) != addresses.end();
  };
  if (memory.hasAnswered && listed(memory.answered)) return memory.answered;
  for (const SocketAddress& a : addresses) {
    if (std::find(memory.silent.begin(), memory.silent.end(), a) == memory.silent.end()) return a;
  }
  memory.silent.clear();
  return addresses.front();
}

// After an opening to an address of a name: whether that address answered what was sent to it.
void TAsyncSocket::RememberOutcome() {
  const bool sent = std::exchange(sent_, false);
  const bool answered = std::exchange(answered_, false);
  if (!fromName_ || !sent || !remoteKnown_) return;
  SocketAddress address = remote_;
  address.port = 0;
  NameMemory& memory = names_[addr_.text];
  auto silent = std::find(memory.silent.begin(), memory.silent.end(), address);
  if (answered) {
    memory.hasAnswered = true;
    memory.answered = address;
    if (silent != memory.silent.end()) memory.silent.erase(silent);
    return;
  }
  if (memory.hasAnswered && memory.answered == address) memory.hasAnswered = false;
  if (silent == memory.silent.end()) memory.silent.push_back(address);
}

void TAsyncSocket::OpenResolved() {
  // The local side is of the remote address's family: LocalAddr for IPv4, the wildcard for IPv6.
  const uint16_t localPort = local_.port;
  if (remote_.family == kIpv6) {
    local_ = {};
    local_.family = kIpv6;
  } else {
    const auto localAddress = ResolveHost(api_, localAddr_);
    if (!localAddress.ok()) {
      Error("connect: " + localAddress.error, localAddress.code);
      return;
    }
    local_ = localAddress.value;
  }
  local_.port = localPort;
  if (!OpenSocket()) return;

  // An error handler may close, reopen or even destroy the endpoint; this opening then is over.
  const std::weak_ptr<char> alive = alive_;
  const SocketHandle socket = socket_;
  const uint32_t generation = generation_;
  const auto stillOpening = [&] {
    return !alive.expired() && socket_ == socket && generation_ == generation && state_ == wsOpened;
  };

  BindLocal();
  if (!stillOpening() || !EnableBroadcast() || !RequestNotifications()) return;
  state_ = wsConnected;
  Fire(OnSessionConnected, 0);
}

bool TAsyncSocket::OpenSocket() {
  queue_.Clear();
  SocketHandle socket = kNoSocket;
  sent_ = answered_ = false;
  if (int code = api_.open(remote_.family, kDatagramSocket, protocol_.number, socket); code != 0) {
    SocketError("Connect (socket)", code);
    return false;
  }
  socket_ = socket;
  ++generation_;
  closeReported_ = false;
  state_ = wsOpened;
  return true;
}

// Failures here are reported, and Connect goes on: the system binds at the first send instead.
void TAsyncSocket::BindLocal() {
  if (int code = api_.bind(socket_, local_); code != 0) {
    std::string friendly;
    if (code == wsa::kAddressInUse || code == wsa::kAccessDenied) {
      friendly =
          "Another client is using address " + localAddr_ + ":" + std::to_string(local_.port);
    }
    lastError_ = code;
    Report("Bind socket failed - " + CodedErrorText(api_, code), code, "bind", friendly);
    return;
  }
  SocketAddress bound;
  if (int code = api_.localName(socket_, bound); code != 0) {
    lastError_ = code;
    Report("Winsock get socket name failed - " + CodedErrorText(api_, code), code, "getsockname");
    return;
  }
  local_.port = bound.port;
  localPort_ = std::to_string(bound.port);
}

bool TAsyncSocket::EnableBroadcast() {
  if (remote_.family != kIpv4 || remote_.address != kBroadcast) return true;
  if (int code = api_.setBroadcast(socket_, true); code != 0) {
    SocketError("setsockopt(SO_BROADCAST)", code);
    return false;
  }
  return true;
}

bool TAsyncSocket::RequestNotifications() {
  if (int code = api_.selectEvents(socket_, kSocketRead | kSocketWrite, MakeNotify()); code != 0) {
    SocketError("WSAAsyncSelect", code);
    return false;
  }
  return true;
}

// ---- Close

void TAsyncSocket::Close() {
  if (socket_ == kNoSocket) {
    if (state_ != wsClosed) RestoreDefaults();
    return;
  }
  if (state_ == wsClosed) return;
  api_.shutdownSend(socket_);
  if (!ReleaseSocket()) return;
  socket_ = kNoSocket;
  state_ = wsClosed;
  const std::weak_ptr<char> alive = alive_;
  if (!closeReported_) {
    closeReported_ = true;
    Fire(OnSessionClosed, 0);
    if (alive.expired()) return;
  }
  // A handler that opened the endpoint again keeps its new socket.
  if (socket_ == kNoSocket) RestoreDefaults();
}

// Cancels the notifications and closes the socket; false when Close must stop here.
bool TAsyncSocket::ReleaseSocket() {
  const std::weak_ptr<char> alive = alive_;
  const SocketHandle socket = socket_;
  const uint32_t generation = generation_;
  for (;;) {
    api_.selectEvents(socket, 0, {});
    const int code = api_.close(socket);
    if (code == 0 || code == wsa::kNotInitialised) return true;
    if (code == wsa::kWouldBlock) {
      api_.selectEvents(socket, kSocketRead | kSocketWrite, MakeNotify());
      loop_.processPending();
      // A handler run meanwhile may have closed it already.
      if (alive.expired() || socket_ != socket || generation_ != generation) return false;
      continue;
    }
    socket_ = kNoSocket;
    SocketError("Disconnect (closesocket)", code);
    return false;
  }
}

void TAsyncSocket::DropSocket() {
  api_.selectEvents(socket_, 0, {});
  api_.close(socket_);
  socket_ = kNoSocket;
}

// ---- sending

int TAsyncSocket::Send(const uint8_t* data, int length) {
  if (state_ != wsConnected && state_ != wsSocksConnected) {
    SocketError("Send", wsa::kNotConnected);
    return -1;
  }
  int result = 0;
  if (length > 0 && data != nullptr) {
    queue_.Append(data, static_cast<std::size_t>(length));
    result = length;
  }
  if (TryToSend() == SendOutcome::kDrained) PostWriteNotification();
  return result;
}

TAsyncSocket::SendOutcome TAsyncSocket::TryToSend() {
  while (!queue_.Empty()) {
    const auto block = queue_.Front();
    int sent = 0;
    const int code =
        api_.sendTo(socket_, block.data(), static_cast<int>(block.size()), remote_, sent);
    if (code == wsa::kWouldBlock) return SendOutcome::kPending;  // retried when writable
    if (IsFatalSendError(code)) {
      CloseAfterFatalSend(code);
      return SendOutcome::kClosed;
    }
    if (code != 0) {
      SocketError("TryToSend failed", code);
      return SendOutcome::kPending;
    }
    if (sent <= 0) return SendOutcome::kPending;
    sent_ = true;
    const bool whole = static_cast<std::size_t>(sent) >= block.size();
    queue_.Consume(static_cast<std::size_t>(sent));
    if (!whole) return SendOutcome::kPending;
  }
  return SendOutcome::kDrained;
}

// Closes as Close does, without its event, then announces the closing with the send's code.
void TAsyncSocket::CloseAfterFatalSend(int code) {
  closeReported_ = true;
  const std::weak_ptr<char> alive = alive_;
  Close();
  if (alive.expired()) return;
  Fire(OnSessionClosed, static_cast<uint16_t>(code));
}

// OnDataSent comes from the loop, never from inside Send.
void TAsyncSocket::PostWriteNotification() {
  if (socket_ == kNoSocket) return;
  loop_.post(
      [this, alive = std::weak_ptr<char>(alive_), socket = socket_, generation = generation_] {
        if (!alive.expired()) OnNotify(socket, generation, kSocketWrite, 0);
      });
}

// ---- receiving

int TAsyncSocket::Receive(uint8_t* buffer, int size) {
  lastArrival_ = {};
  if (socket_ == kNoSocket) {
    lastError_ = wsa::kNotSocket;
    return -1;
  }
  if (buffer == nullptr || size < 0) size = 0;
  ++receives_;
  int received = 0;
  const int code = api_.receiveStamped(socket_, buffer, size, received, lastArrival_);
  // A datagram came back, whole or cut short: the address asked is alive.
  if (code == 0 || code == wsa::kMessageSize) answered_ = true;
  if (code != 0) {
    lastError_ = code;
    lastArrival_ = {};
    return -1;
  }
  return received;
}

// ---- notifications from the loop

SocketApi::Notify TAsyncSocket::MakeNotify() {
  return [this, alive = std::weak_ptr<char>(alive_), generation = generation_](
             SocketHandle socket, unsigned event, int error) {
    if (!alive.expired()) OnNotify(socket, generation, event, error);
  };
}

void TAsyncSocket::OnNotify(SocketHandle socket, uint32_t generation, unsigned event, int error) {
  if (socket != socket_ || generation != generation_) return;  // an earlier socket's
  const auto code = static_cast<uint16_t>(error);
  if (event == kSocketRead) {
    ReadNotification(code);
  } else if (event == kSocketWrite) {
    WriteNotification(code);
  }
}

// Fires OnDataAvailable while datagrams wait, until the handler fails a Receive, closes the
// endpoint or throws. A handler that takes nothing ends the loop too, instead of being called
// forever for the same datagram.
void TAsyncSocket::ReadNotification(uint16_t error) {
  const std::weak_ptr<char> alive = alive_;
  const SocketHandle socket = socket_;
  const uint32_t generation = generation_;
  if (state_ != wsConnected) {
    state_ = wsConnected;
    Fire(OnSessionConnected, error);
    if (alive.expired() || socket_ != socket || generation_ != generation) return;
  }
  for (;;) {
    lastError_ = 0;
    const uint64_t receives = receives_;
    if (OnDataAvailable) {
      try {
        Fire(OnDataAvailable, error);
      } catch (...) {
        return;  // ends the loop; not reported
      }
      if (alive.expired()) return;
    } else {
      uint8_t discard[1024];
      if (Receive(discard, sizeof discard) < 0 && lastError_ == wsa::kWouldBlock) {
        lastError_ = 0;
        return;
      }
    }
    if (lastError_ != 0) return;
    if (socket_ != socket || generation_ != generation) {
      if (socket_ == kNoSocket) lastError_ = wsa::kNotSocket;
      return;
    }
    if (receives_ == receives) return;
    unsigned long waiting = 0;
    if (int code = api_.bytesWaiting(socket, waiting); code != 0) {
      lastError_ = code;
      return;
    }
    if (waiting == 0) return;
  }
}

void TAsyncSocket::WriteNotification(uint16_t error) {
  if (TryToSend() == SendOutcome::kDrained) Fire(OnDataSent, error);
}

// ---- errors and events

void TAsyncSocket::Fire(const std::function<void(uint16_t)>& event, uint16_t error) {
  if (destroying_ || !event) return;
  auto handler = event;  // the handler may replace the member while it runs
  handler(error);
}

void TAsyncSocket::Report(const std::string& message, int code, const std::string& operation,
                          const std::string& friendly) {
  lastErrorText_ = socketErrs_ == wsErrFriendly && !friendly.empty() ? friendly : message;
  if (destroying_) return;
  if (OnError) {
    auto handler = OnError;
    handler();
    return;
  }
  throw ESocketException(lastErrorText_,
                         {code, operation, friendly, proto_.text, port_.text, addr_.text});
}

void TAsyncSocket::Error(const std::string& message, int code) {
  if (code != 0) lastError_ = code;
  Report(message, code, {});
}

void TAsyncSocket::SocketError(const std::string& operation, int code) {
  if (code == wsa::kConnReset || code == wsa::kNotConnected) {
    if (socket_ != kNoSocket) DropSocket();
    // A lookup in progress goes on: there is nothing to close yet.
    if (state_ != wsClosed && state_ != wsConnecting) {
      state_ = wsClosed;
      const std::weak_ptr<char> alive = alive_;
      Fire(OnSessionClosed, static_cast<uint16_t>(code));
      if (alive.expired()) return;
    }
  }
  lastError_ = code;
  const std::string description = api_.errorText(code);
  const std::string message =
      socketErrs_ == wsErrTech
          ? description + " (#" + std::to_string(code) + " in " + operation + ")"
          : description + " in " + operation;
  Report(message, code, operation);
}

}  // namespace tikla
