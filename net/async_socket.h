#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/resolver.h"
#include "net/send_queue.h"
#include "platform/event_loop.h"
#include "platform/socket_api.h"

namespace tikla {

// Numbered as the owner compares them (wsConnected = 5).
enum TSocketState : uint8_t {
  wsInvalidState = 0,
  wsOpened = 1,
  wsBound = 2,
  wsConnecting = 3,
  wsSocksConnected = 4,
  wsConnected = 5,
  wsAccepting = 6,
  wsListening = 7,
  wsClosed = 8,
};

// Form of error texts: "description (#code in operation)" or "description in operation".
enum TSocketErrs : uint8_t { wsErrTech = 0, wsErrFriendly = 1 };

// Raised for an error when no OnError handler is installed.
class ESocketException : public std::runtime_error {
 public:
  struct Details {
    int code = 0;
    std::string operation;
    std::string friendly;
    std::string proto;
    std::string port;
    std::string addr;
  };

  ESocketException(const std::string& message, Details details)
      : std::runtime_error(message), details_(std::move(details)) {}

  int ErrorCode() const { return details_.code; }
  const std::string& Operation() const { return details_.operation; }
  const std::string& FriendlyText() const { return details_.friendly; }
  const std::string& Proto() const { return details_.proto; }
  const std::string& Port() const { return details_.port; }
  const std::string& Addr() const { return details_.addr; }

 private:
  Details details_;
};

// The UDP endpoint: an asynchronous socket that reports its outcomes as events on the owner's
// event loop. Connect and Close fire their events before they return; arrivals are announced
// from the loop. Datagrams only: the socket is bound locally and every datagram is sent to the
// resolved remote address; nothing is ever connected at system level.
//
// Addresses: IPv4 ("10.0.0.5") and IPv6 ("2001:db8::1", "[2001:db8::1]") written as numbers open
// a socket of their family inside Connect. A host name is looked up in the background: Connect
// returns at once with State() == wsConnecting, and the endpoint opens (OnSessionConnected) or
// reports the failed lookup (OnError) from the loop when the answer comes. Close during the lookup
// drops it: a late answer does nothing. Of the addresses of a name, one is used per opening: the
// one that answered last time, else the first that has not failed to answer since.
class TAsyncSocket {
 public:
  TAsyncSocket(EventLoop& loop, SocketApi& api);
  // Closes the socket without firing any event.
  ~TAsyncSocket();
  TAsyncSocket(const TAsyncSocket&) = delete;
  TAsyncSocket& operator=(const TAsyncSocket&) = delete;

  // Texts are stored trimmed (LocalPort as given); changing one needs State() == wsClosed.
  const std::string& Proto() const { return proto_.text; }
  void SetProto(const std::string& value);
  const std::string& Addr() const { return addr_.text; }
  void SetAddr(const std::string& value);
  const std::string& Port() const { return port_.text; }
  void SetPort(const std::string& value);
  // After a successful Connect: the port the system bound, in decimal.
  const std::string& LocalPort() const { return localPort_; }
  void SetLocalPort(const std::string& value);
  const std::string& LocalAddr() const { return localAddr_; }
  void SetLocalAddr(const std::string& value);
  // The address datagrams go to, as numbers ("10.0.0.5", "2001:db8::1"); empty while not known.
  std::string RemoteAddress() const;
  // Whether the address came from a host-name lookup (and not from numbers as typed).
  bool RemoteFromName() const { return fromName_; }
  TSocketErrs SocketErrs() const { return socketErrs_; }
  void SetSocketErrs(TSocketErrs form) { socketErrs_ = form; }

  void Connect();
  void Close();
  // Queues the bytes as one datagram (blocks of 1460 bytes) and sends what the system takes.
  // Returns `length` (0 when length <= 0), or -1 when not connected.
  int Send(const uint8_t* data, int length);
  // One waiting datagram, without waiting: its length, or -1 with LastError() set (10035 when
  // nothing waits, 10040 when it was longer than `size`: the buffer then holds its first bytes).
  int Receive(uint8_t* buffer, int size);
  // The system's stamp of the arrival of the datagram the last Receive returned (source kNone when
  // the system gives none, or the receive failed).
  const ArrivalStamp& LastArrival() const { return lastArrival_; }

  TSocketState State() const { return state_; }
  int LastError() const { return lastError_; }
  // The text of the last error reported, in the SocketErrs() form.
  const std::string& LastErrorText() const { return lastErrorText_; }

  // Events; the owner captures itself. Without OnError, errors are thrown as ESocketException.
  std::function<void(uint16_t error)> OnSessionConnected;
  std::function<void(uint16_t error)> OnSessionClosed;
  std::function<void(uint16_t error)> OnDataAvailable;
  std::function<void(uint16_t error)> OnDataSent;
  std::function<void()> OnError;
  // No proxy is ever configured, so this never fires.
  std::function<void(int error, const std::string& message)> OnSocksError;

 private:
  struct TextProperty {
    std::string text;
    bool assigned = false;
    bool resolved = false;
  };
  enum class SendOutcome { kDrained, kPending, kClosed };

  void SetRemoteText(TextProperty& property, const std::string& value, const char* name);
  bool CheckClosedFor(const char* name);
  void RestoreDefaults();

  // What the endpoint remembers of the addresses of one name between openings.
  struct NameMemory {
    bool hasAnswered = false;
    SocketAddress answered;             // the address that answered last
    std::vector<SocketAddress> silent;  // addresses asked since, that did not answer
  };

  // Connect, step by step; each returns false when Connect must stop.
  bool CheckReadyToConnect();
  bool ResolveProperties();
  void StartLookup();
  void LookupAnswered(int code, std::vector<SocketAddress> addresses);
  SocketAddress ChooseAddress(const std::vector<SocketAddress>& addresses);
  void RememberOutcome();
  void OpenResolved();
  bool OpenSocket();
  void BindLocal();
  bool EnableBroadcast();
  bool RequestNotifications();
  bool ReleaseSocket();
  void DropSocket();
  SendOutcome TryToSend();
  void CloseAfterFatalSend(int code);
  void PostWriteNotification();

  SocketApi::Notify MakeNotify();
  void OnNotify(SocketHandle socket, uint32_t generation, unsigned event, int error);
  void ReadNotification(uint16_t error);
  void WriteNotification(uint16_t error);

  // The one reporting path: OnError when installed, else an ESocketException.
  void Report(const std::string& message, int code, const std::string& operation,
              const std::string& friendly = {});
  void Fire(const std::function<void(uint16_t)>& event, uint16_t error);
  void Error(const std::string& message, int code = 0);
  // A failed system operation; 10054 and 10057 first close the socket.
  void SocketError(const std::string& operation, int code);

  EventLoop& loop_;
  SocketApi& api_;

  TextProperty proto_;
  TextProperty addr_;
  TextProperty port_;
  std::string localPort_;
  bool localPortResolved_ = false;
  std::string localAddr_;
  TSocketErrs socketErrs_ = wsErrTech;

  Protocol protocol_;
  SocketAddress remote_;
  SocketAddress local_;
  bool remoteKnown_ = false;
  bool fromName_ = false;
  // Counts the lookups started: an answer for an earlier one is dropped.
  uint64_t lookup_ = 0;
  // Of the opening in progress: whether a datagram went out, and whether one came back.
  bool sent_ = false;
  bool answered_ = false;
  std::map<std::string, NameMemory> names_;

  SocketHandle socket_ = kNoSocket;
  // Counts the sockets this endpoint opened: a notification from an earlier one is dropped even
  // when the system handed out the same handle again.
  uint32_t generation_ = 0;
  TSocketState state_ = wsClosed;
  SendQueue queue_;
  bool closeReported_ = false;
  bool destroying_ = false;
  int lastError_ = 0;
  ArrivalStamp lastArrival_;
  std::string lastErrorText_;
  uint64_t receives_ = 0;  // Receive calls, so the receive loop sees whether the handler read
  // Expires with the endpoint, so that calls posted to the loop can tell it is gone.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace tikla
