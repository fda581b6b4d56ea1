/*
 * Exercises FakeNetwork, a socket layer driven by a VirtualLoop whose clock the test advances with
 * runFor and runUntil. The fixture opens and binds sockets, selects both notifications and records
 * each one as text in notes, so tests can compare the exact order of notifications. Datagrams
 * arrive through inject or scripted peers. The fake's logs (sent, delivered, hostLookups) show
 * what crossed the fake wire and when. failNext, failHost, failReceive and refuse drive the error
 * paths on demand.
 */
#include "platform/fake/fake_network.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tikla {
namespace {

using ::testing::ElementsAre;
using Bytes = std::vector<uint8_t>;

// A socket of the fake host, selected for both notifications, that records them.
class FakeNetworkTest : public ::testing::Test {
 protected:
  // Port 0 takes the next ephemeral port, as PortsAndHandles shows. Each notification is turned
  // into "<handle> read|write <error>", so an ElementsAre check covers the handle, the kind of
  // event and the error code at once.
  SocketHandle Open(uint16_t port = 0) {
    SocketHandle s = kNoSocket;
    // The same open arguments are used in every test of this file; only the bind address varies.
    EXPECT_EQ(net.open(kIpv4, 2, 17, s), 0);
    EXPECT_EQ(net.bind(s, {0, port}), 0);
    EXPECT_EQ(net.selectEvents(s, kSocketRead | kSocketWrite,
                               [this](SocketHandle socket, unsigned event, int error) {
                                 notes.push_back(std::to_string(socket) +
                                                 (event == kSocketRead ? " read " : " write ") +
                                                 std::to_string(error));
                               }),
              0);
    return s;
  }
  // Reads the bound port back through localName, which fails with an error on a socket that is not
  // yet bound.
  uint16_t PortOf(SocketHandle s) {
    SocketAddress local;
    EXPECT_EQ(net.localName(s, local), 0);
    return local.port;
  }
  // Returns the call's code only; the sent count is dropped because no test checks it.
  int Send(SocketHandle s, const Bytes& bytes, SocketAddress to) {
    int sent = 0;
    return net.sendTo(s, bytes.data(), static_cast<int>(bytes.size()), to, sent);
  }
  // One receive: the bytes, or the error code as text.
  std::string Receive(SocketHandle s, int size = 100) {
    // A size smaller than the waiting datagram makes the fake truncate it, as
    // LongDatagramIsTruncated shows.
    Bytes buffer(static_cast<std::size_t>(size));
    int received = 0;
    const int code = net.receive(s, buffer.data(), size, received);
    // Turning codes into text lets a test compare data and failures with one EXPECT_EQ.
    if (code != 0) return "error " + std::to_string(code);
    return std::string(buffer.begin(), buffer.begin() + received);
  }
  static Bytes B(const std::string& text) { return Bytes(text.begin(), text.end()); }

  // Declared before net because members are built in declaration order and net keeps a reference
  // to this loop.
  VirtualLoop loop;
  FakeNetwork net{loop};
  std::vector<std::string> notes;
  // Port 123 is also what the fake returns for the service "ntp" in NameTables.
  const SocketAddress server{ip("10.0.0.5"), 123};
};

TEST(FakeNetworkIp, ParsesDottedAddressesOnly) {
  EXPECT_EQ(ip("10.0.0.5"), 0x0A000005u);
  EXPECT_EQ(ip("255.255.255.255"), 0xFFFFFFFFu);
  // Three groups, a group of 256, a name, an empty string and a trailing blank all throw instead
  // of returning a value.
  for (const char* bad : {"10.0.0", "10.0.0.256", "time.example", "", "1.2.3.4 "}) {
    EXPECT_THROW(ip(bad), std::invalid_argument) << bad;
  }
}

TEST_F(FakeNetworkTest, NameTables) {
  net.addHost("time.example", ip("10.0.0.5"));
  // A host marked this way makes resolveHost return the given code instead of addresses.
  net.failHost("flaky.example", 11002);
  net.addService("daytime", 13);
  net.addProtocol("gre", 47);
  std::vector<SocketAddress> addresses;
  EXPECT_EQ(net.resolveHost("time.example", addresses), 0);
  EXPECT_EQ(addresses, (std::vector<SocketAddress>{{ip("10.0.0.5"), 0}}));
  // A dotted literal needs no table entry and comes back with port 0, but hostLookups below still
  // records it.
  EXPECT_EQ(net.resolveHost("10.9.8.7", addresses), 0);
  EXPECT_EQ(addresses, (std::vector<SocketAddress>{{ip("10.9.8.7"), 0}}));
  EXPECT_EQ(net.resolveHost("flaky.example", addresses), 11002);
  // A name that is in neither table falls to the host-not-found code.
  EXPECT_EQ(net.resolveHost("nowhere.example", addresses), wsa::kHostNotFound);
  // Every call is logged in call order, including the numeric one and both failures.
  EXPECT_EQ(net.hostLookups(), (std::vector<std::string>{"time.example", "10.9.8.7",
                                                         "flaky.example", "nowhere.example"}));
  uint16_t port = 0;
  // "ntp" resolves although only "daytime" was added, so the fake knows it without addService.
  EXPECT_EQ(net.resolveService("ntp", "udp", port), 0);
  EXPECT_EQ(port, 123);
  EXPECT_EQ(net.resolveService("daytime", "udp", port), 0);
  EXPECT_EQ(port, 13);
  EXPECT_EQ(net.resolveService("nosuch", "udp", port), wsa::kNoData);
  int number = 0;
  EXPECT_EQ(net.resolveProtocol("gre", number), 0);
  EXPECT_EQ(number, 47);
  EXPECT_EQ(net.resolveProtocol("nosuch", number), wsa::kNoData);
}

TEST_F(FakeNetworkTest, PortsAndHandles) {
  const SocketHandle a = Open();
  const SocketHandle b = Open(5000);
  // The first socket bound to port 0 gets kFirstEphemeralPort exactly.
  EXPECT_EQ(PortOf(a), FakeNetwork::kFirstEphemeralPort);
  EXPECT_EQ(PortOf(b), 5000);
  EXPECT_EQ(net.openSockets(), 2);

  SocketHandle c = kNoSocket;
  // Opened but deliberately left unbound, to test the bind errors that follow.
  ASSERT_EQ(net.open(kIpv4, 2, 17, c), 0);
  // The failed bind leaves c unbound, which the localName failure below confirms.
  EXPECT_EQ(net.bind(c, {0, 5000}), wsa::kAddressInUse);
  SocketAddress local;
  EXPECT_EQ(net.localName(c, local), wsa::kInvalidArgument);  // not bound
  EXPECT_EQ(net.bind(c, {ip("10.9.9.9"), 0}), 10049);         // not this host's address
  // Address 0 with port 0 binds to the host's own address on the next ephemeral port.
  EXPECT_EQ(net.bind(c, {0, 0}), 0);
  EXPECT_EQ(net.bind(c, {0, 0}), wsa::kInvalidArgument);  // bound already
  // Only +1: the three failed binds above used up no port.
  EXPECT_EQ(PortOf(c), FakeNetwork::kFirstEphemeralPort + 1);

  // Handles are reused lowest first, ephemeral ports are not.
  EXPECT_EQ(net.close(a), 0);
  EXPECT_EQ(net.close(a), wsa::kNotSocket);
  // The closed handle is rejected by receive too, not only by close.
  EXPECT_EQ(Receive(a), "error 10038");
  const SocketHandle d = Open();
  // Handle numbers are reused once freed, so d gets a's old number.
  EXPECT_EQ(d, a);
  // The ephemeral counter only goes up: a's port is not given out again, so d gets +2.
  EXPECT_EQ(PortOf(d), FakeNetwork::kFirstEphemeralPort + 2);
  EXPECT_EQ(net.openSockets(), 3);
}

TEST_F(FakeNetworkTest, SendRecordsTheDatagramAndBindsOnFirstUse) {
  SocketHandle s = kNoSocket;
  ASSERT_EQ(net.open(kIpv4, 2, 17, s), 0);
  // Advances virtual time to 7 so the send is stamped at 7.
  loop.runFor(7);
  EXPECT_EQ(Send(s, B("abc"), server), 0);
  ASSERT_EQ(net.sent().size(), 1u);
  const Datagram& d = net.sent()[0];
  EXPECT_EQ(d.timeMs, 7);
  EXPECT_EQ(d.from, (SocketAddress{ip("10.0.0.1"), FakeNetwork::kFirstEphemeralPort}));
  EXPECT_EQ(d.to, server);
  EXPECT_EQ(d.bytes, B("abc"));
}

TEST_F(FakeNetworkTest, ReadNotificationWaitsForTheNextReceive) {
  const SocketHandle s = Open();
  // runFor(0) runs the notifications already posted without moving the clock.
  loop.runFor(0);
  // 100 is the handle the fake gave this first socket.
  EXPECT_THAT(notes, ElementsAre("100 write 0"));  // once, when selected
  notes.clear();

  const SocketAddress from{ip("10.0.0.9"), 999};
  // Arrival times 10, 10 and 20 on the virtual clock; all three are queued by 20.
  net.inject(from, PortOf(s), B("one"), 10);
  net.inject(from, PortOf(s), B("two"), 10);
  net.inject(from, PortOf(s), B("three"), 20);
  loop.runFor(30);
  EXPECT_THAT(notes, ElementsAre("100 read 0"));  // one, however many arrive

  unsigned long waiting = 0;
  EXPECT_EQ(net.bytesWaiting(s, waiting), 0);
  // 11 is the sum of every queued datagram: "one" 3 + "two" 3 + "three" 5 bytes.
  EXPECT_EQ(waiting, 11u);
  EXPECT_EQ(Receive(s), "one");
  loop.runFor(0);
  // A receive that leaves data behind posts a fresh read notification.
  EXPECT_THAT(notes, ElementsAre("100 read 0", "100 read 0"));  // more waits: again at once
  EXPECT_EQ(Receive(s), "two");
  EXPECT_EQ(Receive(s), "three");
  // The queue is empty now; the receive returns an error instead of waiting.
  EXPECT_EQ(Receive(s), "error 10035");
  loop.runFor(10);
  EXPECT_EQ(notes.size(), 3u);  // the receive that took "two" announced "three"
  // delivered logs each datagram that reached the socket, with its arrival time.
  EXPECT_EQ(net.delivered().size(), 3u);
  EXPECT_EQ(net.delivered()[2].timeMs, 20);
}

TEST_F(FakeNetworkTest, LongDatagramIsTruncated) {
  const SocketHandle s = Open();
  net.inject({ip("10.0.0.9"), 999}, PortOf(s), Bytes(120, 7), 0);
  loop.runFor(0);
  Bytes buffer(100, 0);
  int received = 0;
  // The receive fills all 100 bytes yet still reports kMessageSize, so the caller knows the
  // datagram was longer.
  EXPECT_EQ(net.receive(s, buffer.data(), 100, received), wsa::kMessageSize);
  EXPECT_EQ(received, 100);
  EXPECT_EQ(buffer, Bytes(100, 7));
  EXPECT_EQ(Receive(s), "error 10035");  // the rest is gone
}

TEST_F(FakeNetworkTest, WriteNotificationAgainOnlyAfterAWouldBlockSend) {
  const SocketHandle s = Open();
  loop.runFor(0);
  notes.clear();
  // A successful send does not post another write notification.
  EXPECT_EQ(Send(s, B("a"), server), 0);
  loop.runFor(10);
  EXPECT_TRUE(notes.empty());

  // The next sendTo fails with this code; later calls behave normally again.
  net.failNext(FakeNetwork::Call::sendTo, wsa::kWouldBlock);
  EXPECT_EQ(Send(s, B("b"), server), wsa::kWouldBlock);
  // A failed send is not added to the sent log.
  EXPECT_EQ(net.sent().size(), 1u);
  loop.runFor(0);
  // After a would-block failure, one write notification follows.
  EXPECT_THAT(notes, ElementsAre("100 write 0"));
}

TEST_F(FakeNetworkTest, NotificationsOfAnEndedSelectionAreDropped) {
  const SocketHandle s = Open();
  net.inject({ip("10.0.0.9"), 999}, PortOf(s), B("x"), 0);
  loop.runFor(0);
  notes.clear();
  EXPECT_EQ(Receive(s), "x");
  // Arrives at 5 on the virtual clock.
  net.inject({ip("10.0.0.9"), 999}, PortOf(s), B("y"), 5);
  // "y" arrives; its read notification is on its way ...
  ASSERT_TRUE(loop.runUntil([&] { return net.delivered().size() == 2; }, 10));
  // Selecting no events with an empty callback ends the selection.
  EXPECT_EQ(net.selectEvents(s, 0, {}), 0);
  loop.runFor(10);
  EXPECT_TRUE(notes.empty());  // ... and never arrives
  EXPECT_EQ(Receive(s), "y");  // the datagram itself is still there
}

TEST_F(FakeNetworkTest, ScriptedPeers) {
  const SocketHandle s = Open();
  std::vector<Datagram> requests;
  // The handler runs inside sendTo, which is why requests can be checked right after Send with no
  // loop run. Reply delays count from the time of the request.
  net.peer(server) = [&](const Datagram& request, PeerReply& reply) {
    requests.push_back(request);
    reply.send(B("first"), 40);
    reply.send(B("second"), 60);
    // Replies from port 124 of the same peer address.
    reply.sendFrom(124, B("other port"), 80);
  };
  EXPECT_EQ(Send(s, B("ask"), server), 0);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].bytes, B("ask"));
  // The request carries the socket's bound source port.
  EXPECT_EQ(requests[0].from.port, PortOf(s));

  loop.runFor(100);
  const auto& got = net.delivered();
  ASSERT_EQ(got.size(), 3u);
  // The request went out at time 0, so the 40 ms delay lands at 40.
  EXPECT_EQ(got[0].timeMs, 40);
  EXPECT_EQ(got[0].from, server);
  EXPECT_EQ(got[1].timeMs, 60);
  EXPECT_EQ(got[2].from, (SocketAddress{ip("10.0.0.5"), 124}));
  EXPECT_EQ(Receive(s), "first");
  EXPECT_EQ(Receive(s), "second");
  // The socket takes datagrams from any source, including the peer's other port.
  EXPECT_EQ(Receive(s), "other port");

  // A peer that stays silent, and no peer at all.
  net.peer(server) = [](const Datagram&, PeerReply&) {};
  EXPECT_EQ(Send(s, B("ask"), server), 0);
  EXPECT_EQ(Send(s, B("ask"), {ip("10.0.0.6"), 123}), 0);
  loop.runFor(1000);
  EXPECT_EQ(net.delivered().size(), 3u);
  // Three sends in total: one earlier plus these two.
  EXPECT_EQ(net.sent().size(), 3u);
}

TEST_F(FakeNetworkTest, ReplyToAClosedSocketIsLost) {
  const SocketHandle s = Open();
  net.peer(server) = [](const Datagram&, PeerReply& reply) { reply.send(B("late"), 500); };
  EXPECT_EQ(Send(s, B("ask"), server), 0);
  // At 100 the reply due at 500 is still pending.
  loop.runFor(100);
  EXPECT_EQ(net.close(s), 0);
  // Gets the closed handle's number back but a new ephemeral port, so the pending reply no longer
  // matches any socket.
  const SocketHandle next = Open();  // same handle, another port
  loop.runFor(1000);
  // A reply that reaches no open socket is not logged as delivered.
  EXPECT_TRUE(net.delivered().empty());
  EXPECT_EQ(Receive(next), "error 10035");
}

TEST_F(FakeNetworkTest, RefusedRequestFailsTheNextReceive) {
  const SocketHandle s = Open();
  loop.runFor(0);
  notes.clear();
  // Instead of answering, the peer refuses the request after 3 ms.
  net.peer(server) = [](const Datagram&, PeerReply& reply) { reply.refuse(3); };
  EXPECT_EQ(Send(s, B("ask"), server), 0);
  // At 2 ms the refusal is not due yet.
  loop.runFor(2);
  EXPECT_TRUE(notes.empty());
  loop.runFor(1);
  EXPECT_THAT(notes, ElementsAre("100 read 0"));
  // The refusal shows up as an error on the next receive, once only; the receive after it finds
  // nothing queued.
  EXPECT_EQ(Receive(s), "error 10054");
  EXPECT_EQ(Receive(s), "error 10035");

  // Schedules a receive failure for this port; the 100 ms run covers the 50 given here.
  net.failReceive(PortOf(s), wsa::kConnAborted, 50);
  loop.runFor(100);
  EXPECT_EQ(Receive(s), "error 10053");
}

TEST_F(FakeNetworkTest, BroadcastNeedsTheSwitchAndReachesEveryPeerOnThePort) {
  const SocketHandle s = Open();
  int asked = 0;
  const auto answer = [&](const Datagram&, PeerReply& reply) {
    ++asked;
    reply.send(B("hi"), 10);
  };
  net.peer({ip("10.0.0.5"), 123}) = answer;
  net.peer({ip("10.0.0.6"), 123}) = answer;
  net.peer({ip("10.0.0.7"), 37}) = answer;
  // All address bits set, on port 123.
  const SocketAddress broadcast{0xFFFFFFFF, 123};
  // Broadcast sends fail with kAccessDenied until setBroadcast is turned on for the socket.
  EXPECT_EQ(Send(s, B("all"), broadcast), wsa::kAccessDenied);
  EXPECT_EQ(net.setBroadcast(s, true), 0);
  EXPECT_EQ(Send(s, B("all"), broadcast), 0);
  loop.runFor(10);
  // Only the peers on port 123 answer; the one on port 37 is not asked.
  EXPECT_EQ(asked, 2);
  ASSERT_EQ(net.delivered().size(), 2u);
  EXPECT_EQ(net.delivered()[0].from.address, ip("10.0.0.5"));
  EXPECT_EQ(net.delivered()[1].from.address, ip("10.0.0.6"));
}

TEST_F(FakeNetworkTest, InjectedFailuresAreUsedUpInOrder) {
  // The count 2 makes the next two open calls fail with this code.
  net.failNext(FakeNetwork::Call::open, 10024, 2);
  SocketHandle s = kNoSocket;
  EXPECT_EQ(net.open(kIpv4, 2, 17, s), 10024);
  EXPECT_EQ(net.open(kIpv4, 2, 17, s), 10024);
  EXPECT_EQ(net.open(kIpv4, 2, 17, s), 0);
  net.failNext(FakeNetwork::Call::close, wsa::kWouldBlock);
  // A close failed this way leaves the socket open, as openSockets shows.
  EXPECT_EQ(net.close(s), wsa::kWouldBlock);
  EXPECT_EQ(net.openSockets(), 1);
  EXPECT_EQ(net.close(s), 0);
  EXPECT_EQ(net.openSockets(), 0);
}

}  // namespace
}  // namespace tikla
