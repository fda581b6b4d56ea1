// The endpoint over real loopback UDP with this platform's loop and socket layer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "net/async_socket.h"
#include "tests/net/real_network.h"

namespace tikla::test {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using Bytes = std::vector<uint8_t>;

// An endpoint whose events are written to `log`; the data handler takes one datagram with a
// 100-byte buffer, like the main window's.
class RealEndpointTest : public ::testing::Test {
 protected:
  // Every test starts with ws already reporting into log, so a test only reassigns the handlers it
  // needs to behave differently.
  RealEndpointTest() { Wire(ws); }

  // The data and error handlers keep a reference to `socket` and read from it when they fire, so
  // the socket must outlive any event it can still raise.
  void Wire(TAsyncSocket& socket) {
    socket.OnSessionConnected = [this](uint16_t e) { Note("connected " + std::to_string(e)); };
    socket.OnSessionClosed = [this](uint16_t e) { Note("closed " + std::to_string(e)); };
    // Exactly one Receive per notification, so an extra or missing notification shows up in the
    // log as an extra or missing line.
    socket.OnDataAvailable = [this, &socket](uint16_t) { Note(Take(socket)); };
    socket.OnError = [this, &socket] { Note("error: " + socket.LastErrorText()); };
  }
  void Note(const std::string& line) { log.push_back(line); }
  std::string Take(TAsyncSocket& socket) {
    uint8_t buffer[100];
    const int n = socket.Receive(buffer, sizeof buffer);
    // A failed read is logged with its result and error code, for example "receive -1 10035" when
    // a notification finds no datagram waiting.
    if (n < 0) return "receive " + std::to_string(n) + " " + std::to_string(socket.LastError());
    return "data " + std::string(buffer, buffer + n);
  }

  // What the main window does before every request, aimed at the responder.
  void Open(const std::string& addr = "127.0.0.1") {
    ws.SetProto("udp");
    ws.SetAddr(addr);
    ws.SetPort(std::to_string(responder.port()));
    // Local port "0" leaves the choice of port to the system; after Connect, LocalPort reports the
    // port actually bound.
    ws.SetLocalPort("0");
    ws.Connect();
  }
  // Only meaningful after a successful Connect, when LocalPort holds the bound port rather than
  // "0".
  uint16_t BoundPort() const { return static_cast<uint16_t>(std::stoi(ws.LocalPort())); }
  int Send(const std::string& text) {
    return ws.Send(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
  }
  void Answer(const std::string& text) {
    // The responder sends to that bound port on loopback, so the reply arrives as a data event on
    // ws.
    responder.SendTo(BoundPort(), Bytes(text.begin(), text.end()));
  }
  bool Logged(const std::string& line) const {
    return std::find(log.begin(), log.end(), line) != log.end();
  }

  std::vector<std::string> log;
  // Members initialise in declaration order, so real exists before loop, responder and ws refer to
  // it; they are destroyed in reverse order, ws first.
  std::unique_ptr<RealNetwork> real = MakeRealNetwork();
  EventLoop& loop = real->loop();
  Responder responder{real->api()};
  TAsyncSocket ws{loop, real->api()};
};

TEST_F(RealEndpointTest, ExchangesDatagramsWithALoopbackPeer) {
  // Sending from inside the connected event shows that the state is already wsConnected while the
  // handler runs.
  ws.OnSessionConnected = [&](uint16_t e) {
    Note("connected " + std::to_string(e));
    EXPECT_EQ(ws.State(), wsConnected);
    EXPECT_EQ(Send(std::string(48, 'q')), 48);
  };
  // Surrounding spaces are trimmed from the address, and a numeric address connects before Connect
  // returns.
  Open("  127.0.0.1 ");
  EXPECT_EQ(ws.Addr(), "127.0.0.1");
  EXPECT_THAT(log, ElementsAre("connected 0"));
  EXPECT_NE(ws.LocalPort(), "0");  // the port the system chose

  ASSERT_TRUE(RunUntil(loop, [&] { return responder.received().size() == 1; }));
  EXPECT_EQ(responder.received()[0], Bytes(48, 'q'));
  Answer("reply");  // to LocalPort: it is the bound port
  ASSERT_TRUE(RunUntil(loop, [&] { return Logged("data reply"); }));
  EXPECT_EQ(ws.State(), wsConnected);
}

// A name is looked up on a thread of its own; the answer comes through the loop.
TEST_F(RealEndpointTest, UnresolvableNameReportsFromTheLoop) {
  // A label longer than DNS allows: the lookup fails on this machine, before any query could
  // leave it for a name server.
  const std::string addr = std::string(64, 'a') + ".invalid";
  // For a name, Connect returns with no event and leaves the state at wsConnecting; the result
  // comes later through the loop.
  Open(addr);
  EXPECT_THAT(log, IsEmpty());
  EXPECT_EQ(ws.State(), wsConnecting);
  // The longer limit allows for a slow lookup on the helper thread.
  ASSERT_TRUE(RunUntil(
      loop, [&] { return !log.empty(); }, 30000));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_THAT(log[0], StartsWith("error: connect: Winsock Resolve Host: Cannot convert host "
                                 "address '" +
                                 addr + "' - "));
  EXPECT_NE(ws.LastError(), 0);
  EXPECT_EQ(ws.State(), wsClosed);
  EXPECT_EQ(ws.Addr(), addr);
  // Running the loop a little longer confirms that the failed open never sent anything to the
  // responder.
  RunFor(loop, 50);
  EXPECT_THAT(responder.received(), IsEmpty());
  log.clear();
  // After a failed lookup the same endpoint can open again, here synchronously with a numeric
  // address.
  Open();
  EXPECT_THAT(log, ElementsAre("connected 0"));
}

TEST_F(RealEndpointTest, NameOpensFromTheLoop) {
  Open("localhost");
  EXPECT_EQ(ws.State(), wsConnecting);
  ASSERT_TRUE(RunUntil(
      loop, [&] { return !log.empty(); }, 30000));
  EXPECT_THAT(log, ElementsAre("connected 0"));
  EXPECT_TRUE(ws.RemoteFromName());
  // The name may resolve to either loopback family, so both answers are accepted.
  EXPECT_TRUE(ws.RemoteAddress() == "127.0.0.1" || ws.RemoteAddress() == "::1")
      << ws.RemoteAddress();
}

// Closing during a lookup ends it at once; the late answer finds nothing to open.
TEST_F(RealEndpointTest, CloseDuringALookupReturnsAtOnce) {
  Open("localhost");
  ws.Close();
  EXPECT_EQ(ws.State(), wsClosed);
  // Gives the abandoned lookup time to finish; its answer must raise no event and must not reopen
  // the socket.
  RunFor(loop, 300);
  EXPECT_THAT(log, IsEmpty());
  EXPECT_EQ(ws.State(), wsClosed);
}

TEST_F(RealEndpointTest, Ipv6LoopbackRoundTrip) {
  Responder responder6(real->api(), kIpv6);
  // Both the bare and the bracketed form must end up with the same remote address.
  for (const std::string addr : {"::1", "[::1]"}) {
    log.clear();
    ws.SetProto("udp");
    ws.SetAddr(addr);
    ws.SetPort(std::to_string(responder6.port()));
    ws.SetLocalPort("0");
    ws.Connect();
    ASSERT_THAT(log, ElementsAre("connected 0")) << addr;
    EXPECT_EQ(ws.RemoteAddress(), "::1");
    EXPECT_EQ(Send("ping6"), 5);
    // responder6 lives across both iterations, so the wait counts only datagrams that arrive after
    // this point.
    const std::size_t before = responder6.received().size();
    ASSERT_TRUE(RunUntil(loop, [&] { return responder6.received().size() > before; }));
    responder6.SendTo(BoundPort(), Bytes{'p', 'o', 'n', 'g'});
    ASSERT_TRUE(RunUntil(loop, [&] { return Logged("data pong"); })) << addr;
    // Closing lets the next iteration change Addr and resets the settings, which is why every
    // setter is called again.
    ws.Close();
  }
}

TEST_F(RealEndpointTest, BlankAddressIsNoAddress) {
  // An address made only of spaces trims to nothing and is refused before any socket opens.
  Open("   ");
  EXPECT_THAT(log, ElementsAre("error: Connect: No IP Address Specified"));
  EXPECT_EQ(ws.State(), wsClosed);
}

TEST_F(RealEndpointTest, CloseReportsOnceAndOnlyWhenOpen) {
  // Closing an endpoint that never opened raises no closed event, and the second Close at 160
  // raises none either.
  ws.Close();
  EXPECT_THAT(log, IsEmpty());
  Open();
  ws.Close();
  ws.Close();
  EXPECT_THAT(log, ElementsAre("connected 0", "closed 0"));
}

TEST_F(RealEndpointTest, DefaultsAfterClose) {
  Open();
  ws.Close();
  // Close resets Proto and LocalPort and keeps Addr; the port is cleared too, as the Connect at
  // 171 shows.
  EXPECT_EQ(ws.Proto(), "tcp");
  EXPECT_EQ(ws.LocalPort(), "0");
  EXPECT_EQ(ws.Addr(), "127.0.0.1");
  log.clear();
  ws.Connect();
  EXPECT_THAT(log, ElementsAre("error: Connect: No Port Specified"));
}

TEST_F(RealEndpointTest, TwoWaitingDatagramsGiveTwoEvents) {
  Open();
  Answer("one");
  Answer("two");
  ASSERT_TRUE(RunUntil(loop, [&] { return Logged("data two"); }));
  // Extra time lets any late notification for an already-read datagram reach the log before it is
  // checked.
  RunFor(loop, 50);
  std::vector<std::string> data;
  for (const auto& line : log) {
    // A prefix test: rfind starting at position 0 matches only at the start of the line.
    if (line.rfind("data", 0) == 0) {
      data.push_back(line);
    } else if (line != "connected 0") {
      // A notification posted while the second datagram still waited finds nothing.
      EXPECT_EQ(line, "receive -1 10035");
    }
  }
  EXPECT_THAT(data, ElementsAre("data one", "data two"));
}

TEST_F(RealEndpointTest, CloseInsideDataAvailableEndsTheLoop) {
  // The closed event fires inside Close, before this handler finishes, and the second datagram
  // must then raise no event.
  ws.OnDataAvailable = [&](uint16_t) {
    Note(Take(ws));
    ws.Close();
    Note("handler done");
  };
  Open();
  Answer("one");
  Answer("two");
  ASSERT_TRUE(RunUntil(loop, [&] { return ws.State() == wsClosed; }));
  RunFor(loop, 50);
  EXPECT_THAT(log, ElementsAre("connected 0", "data one", "closed 0", "handler done"));
}

TEST_F(RealEndpointTest, LongDatagramFillsTheBufferAndFails) {
  int result = 0;
  int error = 0;
  Bytes buffer(100);
  ws.OnDataAvailable = [&](uint16_t) {
    result = ws.Receive(buffer.data(), 100);
    error = ws.LastError();
  };
  Open();
  std::string datagram;
  // 120 bytes cycling through A to Z, 20 more than the 100-byte buffer.
  for (int i = 0; i < 120; ++i) datagram += static_cast<char>('A' + i % 26);
  Answer(datagram);
  // result starts at 0, and the wait ends once the handler has stored the outcome of Receive.
  ASSERT_TRUE(RunUntil(loop, [&] { return result != 0; }));
  EXPECT_EQ(result, -1);
  EXPECT_EQ(error, wsa::kMessageSize);
  // Even though the read fails, the first 100 bytes of the datagram are copied into the buffer.
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), datagram.substr(0, 100));
}

TEST_F(RealEndpointTest, ReceiveWithNothingWaiting) {
  Open();
  uint8_t buffer[100];
  // With nothing queued, Receive returns at once with -1 instead of waiting.
  EXPECT_EQ(ws.Receive(buffer, 100), -1);
  EXPECT_EQ(ws.LastError(), wsa::kWouldBlock);
}

TEST_F(RealEndpointTest, AddrCannotChangeWhileConnected) {
  Open();
  log.clear();
  ws.SetAddr("127.0.0.2");
  EXPECT_THAT(log, ElementsAre("error: Cannot change Addr if not closed"));
  EXPECT_EQ(ws.Addr(), "127.0.0.1");
  // Setting the same address while connected is accepted without a new error line.
  ws.SetAddr("127.0.0.1");
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(RealEndpointTest, SendWhileClosedIsRefused) {
  // Send before any Connect fails, raises one error event naming Send, and puts nothing on the
  // network.
  EXPECT_EQ(Send("request"), -1);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_THAT(log[0], StartsWith("error: "));
  EXPECT_THAT(log[0], EndsWith(" (#10057 in Send)"));
  EXPECT_EQ(ws.LastError(), wsa::kNotConnected);
  RunFor(loop, 50);
  EXPECT_THAT(responder.received(), IsEmpty());
}

TEST_F(RealEndpointTest, BindConflictIsReportedAndConnectGoesOn) {
  // Both error formats are checked; only the text of the bind error changes between them.
  for (TSocketErrs form : {wsErrTech, wsErrFriendly}) {
    log.clear();
    ws.SetSocketErrs(form);
    ws.SetLocalAddr("127.0.0.1");
    ws.SetProto("udp");
    ws.SetAddr("127.0.0.1");
    ws.SetPort("123");
    // The responder already holds this port, so binding it fails.
    ws.SetLocalPort(std::to_string(responder.port()));  // taken
    ws.Connect();
    ASSERT_EQ(log.size(), 2u);
    if (form == wsErrTech) {
      EXPECT_THAT(log[0], StartsWith("error: Bind socket failed - "));
      EXPECT_THAT(log[0], EndsWith(" (#10048)"));
    } else {
      EXPECT_EQ(log[0], "error: Another client is using address 127.0.0.1:" +
                            std::to_string(responder.port()));
    }
    // A failed bind is reported but does not stop the open: the connected event follows, and
    // LastError keeps the bind error.
    EXPECT_EQ(log[1], "connected 0");
    EXPECT_EQ(ws.LastError(), wsa::kAddressInUse);
    ws.Close();
  }
}

TEST_F(RealEndpointTest, DestroyingClosesTheSocketWithoutEvents) {
  // Owned through a pointer so the test can destroy it partway through.
  auto owned = std::make_unique<TAsyncSocket>(loop, real->api());
  Wire(*owned);
  owned->SetProto("udp");
  owned->SetAddr("127.0.0.1");
  owned->SetPort(std::to_string(responder.port()));
  owned->Connect();
  const auto port = static_cast<uint16_t>(std::stoi(owned->LocalPort()));
  SocketHandle probe = kNoSocket;
  ASSERT_EQ(real->api().open(kIpv4, 2, 17, probe), 0);
  // While the endpoint lives, a second bind to its port fails, which proves the port is held.
  EXPECT_EQ(real->api().bind(probe, {0, port}), wsa::kAddressInUse);  // LocalPort is bound
  log.clear();
  // Destruction closes the socket without raising a closed event.
  owned.reset();
  EXPECT_THAT(log, IsEmpty());
  EXPECT_EQ(real->api().bind(probe, {0, port}), 0);  // and free again
  real->api().close(probe);
  // Running the loop afterwards confirms that no deferred event from the destroyed endpoint
  // arrives.
  RunFor(loop, 50);
  EXPECT_THAT(log, IsEmpty());
}

}  // namespace
}  // namespace tikla::test
