// This platform's socket layer on real loopback sockets: the asynchronous-select rules the
// endpoint relies on, and Winsock's codes.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/net/real_network.h"

#ifdef _WIN32
#include "platform/win32/win32_support.h"
#endif

namespace tikla::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Each test builds a fresh real network, a Responder on loopback, and a socket bound to loopback
// port 0, so the system picks the port, which is then read into local.
class SocketApiTest : public ::testing::Test {
 protected:
  SocketApiTest() {
    EXPECT_EQ(api.open(kIpv4, 2, 17, socket), 0);
    EXPECT_EQ(api.bind(socket, {kLoopback, 0}), 0);
    EXPECT_EQ(api.localName(socket, local), 0);
  }
  ~SocketApiTest() override {
    // Skipped when a test has already closed the socket and reset the handle.
    if (socket != kNoSocket) api.close(socket);
  }
  void Select() {
    EXPECT_EQ(api.selectEvents(socket, kSocketRead | kSocketWrite,
                               [this](SocketHandle s, unsigned event, int) {
                                 EXPECT_EQ(s, socket);
                                 // Counts each kind of notification; the check above catches any
                                 // other socket.
                                 ++(event == kSocketRead ? reads : writes);
                               }),
              0);
  }
  std::string Receive(int size = 100) {
    Bytes buffer(static_cast<std::size_t>(size));
    int n = 0;
    const int code = api.receive(socket, buffer.data(), size, n);
    if (code != 0) return "error " + std::to_string(code);
    return std::string(buffer.begin(), buffer.begin() + n);
  }
  static Bytes B(const std::string& text) { return Bytes(text.begin(), text.end()); }

  // Members are built in declaration order: loop and api refer into real, and responder needs api,
  // so this order is required.
  std::unique_ptr<RealNetwork> real = MakeRealNetwork();
  EventLoop& loop = real->loop();
  SocketApi& api = real->api();
  Responder responder{api};
  SocketHandle socket = kNoSocket;
  SocketAddress local;
  int reads = 0;
  int writes = 0;
};

TEST_F(SocketApiTest, ReadNotificationComesAgainOnlyAfterAReceive) {
  Select();
  responder.SendTo(local.port, B("one"));
  responder.SendTo(local.port, B("two"));
  // Two datagrams are queued, yet only one read notification comes.
  ASSERT_TRUE(RunUntil(loop, [&] { return reads == 1; }));
  // The 50 ms wait shows that no second notification follows on its own.
  RunFor(loop, 50);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(Receive(), "one");
  ASSERT_TRUE(RunUntil(loop, [&] { return reads == 2; }));  // "two" still waits
  EXPECT_EQ(Receive(), "two");
  EXPECT_EQ(Receive(), "error 10035");
}

// A datagram's arrival as the system stamped it. Linux always stamps (SO_TIMESTAMPNS, on the system
// clock); Windows stamps on the performance counter from build 20348 on, and Wine never does, so
// there the reader's own reading is the one to use.
TEST_F(SocketApiTest, ALoopbackDatagramCarriesTheSystemsArrivalStamp) {
  Select();
#ifdef _WIN32
  LARGE_INTEGER before{};
  QueryPerformanceCounter(&before);
#else
  const auto before = std::chrono::system_clock::now();
#endif
  responder.SendTo(local.port, B("stamped"));
  ASSERT_TRUE(RunUntil(loop, [&] { return reads == 1; }));
  uint8_t buffer[16] = {};
  int n = 0;
  // Filled with non-default values so the test can tell that receiveStamped overwrote them.
  ArrivalStamp stamp{ArrivalStamp::Source::kCounter, -1};
  ASSERT_EQ(api.receiveStamped(socket, buffer, sizeof buffer, n, stamp), 0);
  EXPECT_EQ(std::string(buffer, buffer + n), "stamped");
#ifdef _WIN32
  LARGE_INTEGER after{};
  QueryPerformanceCounter(&after);
  // Without a system stamp the source is kNone and the value is 0.
  if (stamp.source == ArrivalStamp::Source::kNone) {
    EXPECT_EQ(stamp.value, 0);
  } else {
    EXPECT_EQ(stamp.source, ArrivalStamp::Source::kCounter);
    // The stamp must lie between the counter readings taken before the send and after the
    // notification.
    EXPECT_GE(stamp.value, before.QuadPart);
    EXPECT_LE(stamp.value, after.QuadPart);
  }
#else
  const auto after = std::chrono::system_clock::now();
  const auto ns = [](std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  };
  // On POSIX the stamp must come from the system clock, in nanoseconds since the epoch.
  ASSERT_EQ(stamp.source, ArrivalStamp::Source::kSystemClock);
  // The clock may be slewed meanwhile, never by a millisecond in this span.
  EXPECT_GE(stamp.value, ns(before) - 1000000);
  EXPECT_LE(stamp.value, ns(after) + 1000000);
#endif
  // A receive that finds nothing carries no stamp.
  stamp = {ArrivalStamp::Source::kCounter, -1};
  EXPECT_EQ(api.receiveStamped(socket, buffer, sizeof buffer, n, stamp), wsa::kWouldBlock);
  // Compares against the default ArrivalStamp.
  EXPECT_EQ(stamp, ArrivalStamp{});
}

TEST_F(SocketApiTest, WriteNotificationOnceWhenSelected) {
  Select();
  // One write notification comes soon after selecting.
  ASSERT_TRUE(RunUntil(loop, [&] { return writes == 1; }));
  int sent = 0;
  // The send succeeds at once and reports 1 byte sent.
  EXPECT_EQ(api.sendTo(socket, B("x").data(), 1, {kLoopback, responder.port()}, sent), 0);
  EXPECT_EQ(sent, 1);
  ASSERT_TRUE(RunUntil(loop, [&] { return responder.received().size() == 1; }));
  RunFor(loop, 50);
  // Still 1 after the send and 50 more ms.
  EXPECT_EQ(writes, 1);
}

TEST_F(SocketApiTest, NoNotificationAfterClose) {
  Select();
  // The datagram is already on its way when the socket closes.
  responder.SendTo(local.port, B("one"));
  EXPECT_EQ(api.close(socket), 0);
  // Keeps the fixture's destructor from closing the handle a second time.
  socket = kNoSocket;
  RunFor(loop, 50);
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(writes, 0);
}

TEST_F(SocketApiTest, LongDatagramGivesItsFirstBytesAndMessageSize) {
  Select();
  Bytes datagram(120);
  // Byte i holds i, so the truncated prefix can be checked exactly.
  for (std::size_t i = 0; i < datagram.size(); ++i) datagram[i] = static_cast<uint8_t>(i);
  responder.SendTo(local.port, datagram);
  ASSERT_TRUE(RunUntil(loop, [&] { return reads == 1; }));
  unsigned long waiting = 0;
  EXPECT_EQ(api.bytesWaiting(socket, waiting), 0);
  // Reports the whole 120-byte datagram, more than the 100-byte buffer below.
  EXPECT_EQ(waiting, 120u);
  Bytes buffer(100, 0xEE);
  int n = 0;
  EXPECT_EQ(api.receive(socket, buffer.data(), 100, n), wsa::kMessageSize);
  EXPECT_EQ(n, 100);
  EXPECT_EQ(buffer, Bytes(datagram.begin(), datagram.begin() + 100));
  EXPECT_EQ(Receive(), "error 10035");  // the rest is gone
  EXPECT_EQ(api.bytesWaiting(socket, waiting), 0);
  // Nothing is left waiting after the truncated receive.
  EXPECT_EQ(waiting, 0u);
}

TEST_F(SocketApiTest, ReceiveNeverWaits) {
  EXPECT_EQ(Receive(), "error 10035");  // not even before selecting
  Select();
  EXPECT_EQ(Receive(), "error 10035");
}

TEST_F(SocketApiTest, PortInUse) {
  SocketHandle other = kNoSocket;
  ASSERT_EQ(api.open(kIpv4, 2, 17, other), 0);
  // The same loopback port cannot be bound a second time while the fixture's socket holds it.
  EXPECT_EQ(api.bind(other, {kLoopback, local.port}), wsa::kAddressInUse);
  EXPECT_EQ(api.close(other), 0);
}

TEST_F(SocketApiTest, Lookups) {
  std::vector<SocketAddress> addresses;
  // A dotted literal comes back as one address with port 0.
  EXPECT_EQ(api.resolveHost("127.0.0.1", addresses), 0);
  EXPECT_EQ(addresses, (std::vector<SocketAddress>{{kLoopback, 0}}));
  // A label longer than DNS allows fails here, before any query could leave for a name server.
  EXPECT_NE(api.resolveHost(std::string(64, 'a') + ".invalid", addresses), 0);
  uint16_t port = 0;
  // Only failure is checked, not the exact code.
  EXPECT_NE(api.resolveService("no-such-service", "udp", port), 0);
  int number = 0;
  EXPECT_NE(api.resolveProtocol("no-such-protocol", number), 0);
  // Even a common code must map to non-empty text.
  EXPECT_FALSE(api.errorText(wsa::kWouldBlock).empty());
}

}  // namespace
}  // namespace tikla::test
