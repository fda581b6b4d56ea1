// The endpoint over the fake network on virtual time: every event, text and datagram exactly.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "net/async_socket.h"
#include "platform/fake/fake_network.h"

namespace tikla {
namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using Bytes = std::vector<uint8_t>;

// The server the fixture registers under "time.example" and that Open addresses by default. Arrive
// injects datagrams from it, and the peers that tests install answer as it.
const SocketAddress kServer{ip("10.0.0.5"), 123};
// The port the fake network hands out first for a local port of "0". Only the first socket a test
// opens is bound here, so Arrive reaches the endpoint only before any reopening.
constexpr uint16_t kFirstPort = FakeNetwork::kFirstEphemeralPort;

// An endpoint whose events are written to `log`, as the owner would see them. The data handler
// takes one datagram with a 100-byte buffer, like the main window's.
class EndpointTest : public ::testing::Test {
 protected:
  // The host entry makes a lookup of "time.example" resolve to kServer. Wiring the fixture's
  // endpoint here means every test starts with each event turned into one line of `log`.
  EndpointTest() {
    net.addHost("time.example", kServer.address);
    Wire(ws);
  }

  // Each handler turns its event into exactly one log line. The data handler calls Take at once,
  // so one OnDataAvailable consumes exactly one datagram. The handlers capture `socket` by
  // reference, so they must not outlive it; endpoints destroyed in tests take their handlers with
  // them.
  void Wire(TAsyncSocket& socket) {
    socket.OnSessionConnected = [this](uint16_t e) { Note("connected " + std::to_string(e)); };
    socket.OnSessionClosed = [this](uint16_t e) { Note("closed " + std::to_string(e)); };
    socket.OnDataAvailable = [this, &socket](uint16_t) { Note(Take(socket)); };
    socket.OnDataSent = [this](uint16_t e) { Note("sent " + std::to_string(e)); };
    socket.OnError = [this, &socket] { Note("error: " + socket.LastErrorText()); };
  }
  // `log` is the single record every expectation reads; the order of its lines is the order in
  // which the handlers ran.
  void Note(const std::string& line) { log.push_back(line); }

  // One Receive: "data <bytes as text>" or "receive -1 <LastError>".
  std::string Take(TAsyncSocket& socket) {
    // Datagrams up to 100 bytes fit. A longer one makes Receive return -1 with 10040, as
    // ReceiveResults checks with its own buffer.
    uint8_t buffer[100];
    const int n = socket.Receive(buffer, sizeof buffer);
    // The code is put into the line, so a refused request shows as "receive -1 10054" rather than
    // as an error event.
    if (n < 0) return "receive " + std::to_string(n) + " " + std::to_string(socket.LastError());
    return "data " + std::string(buffer, buffer + n);
  }

  // What the main window does before every request.
  void Open(const std::string& addr = "10.0.0.5", const std::string& port = "123") {
    // Every property is set before Connect. The setters are refused while the endpoint is not
    // closed, so Open on an open endpoint reports an error for the local port instead of
    // reopening.
    ws.SetProto("udp");
    ws.SetAddr(addr);
    ws.SetPort(port);
    // Local port "0" lets the fake pick a port. After the bind, LocalPort reads back the port
    // chosen, e.g. kFirstPort.
    ws.SetLocalPort("0");
    ws.Connect();
  }
  // Returns how many bytes the endpoint accepted, or -1 when it refused the send.
  int Send(const std::string& text) {
    return ws.Send(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
  }
  static Bytes B(const std::string& text) { return Bytes(text.begin(), text.end()); }
  // The payload of each datagram the fake recorded as sent, in order. Keeping them apart shows
  // queued sends are never glued together.
  std::vector<std::string> SentTexts() const {
    std::vector<std::string> texts;
    for (const Datagram& d : net.sent()) texts.emplace_back(d.bytes.begin(), d.bytes.end());
    return texts;
  }
  // Something for the endpoint from the server, at virtual time `atMs`.
  void Arrive(const std::string& text, int64_t atMs) {
    // The datagram comes due at virtual time `atMs`, addressed to kFirstPort.
    net.inject(kServer, kFirstPort, B(text), atMs);
  }

  // The declaration order matters: `net` takes the loop and `ws` takes both. Members are destroyed
  // in reverse order, so `ws` goes before the network and loop it uses.
  VirtualLoop loop;
  FakeNetwork net{loop};
  TAsyncSocket ws{loop, net};
  std::vector<std::string> log;
};

// ---- properties

TEST_F(EndpointTest, NewEndpointHasTheDefaults) {
  // A fresh endpoint is closed and uses "tcp", which Connect refuses. Every opening must therefore
  // set the protocol, as Open does.
  EXPECT_EQ(ws.State(), wsClosed);
  EXPECT_EQ(ws.Proto(), "tcp");
  EXPECT_EQ(ws.LocalPort(), "0");
  EXPECT_EQ(ws.LocalAddr(), "0.0.0.0");
  EXPECT_EQ(ws.Addr(), "");
  EXPECT_EQ(ws.Port(), "");
  EXPECT_EQ(ws.LastError(), 0);
  EXPECT_EQ(ws.SocketErrs(), wsErrTech);
}

TEST_F(EndpointTest, TextsAreStoredTrimmedButLocalPortAsGiven) {
  struct Case {
    void (TAsyncSocket::*set)(const std::string&);
    const std::string& (TAsyncSocket::*get)() const;
    const char* value;
    const char* stored;
  };
  const Case cases[] = {
      {&TAsyncSocket::SetAddr, &TAsyncSocket::Addr, "  time.example\t", "time.example"},
      {&TAsyncSocket::SetProto, &TAsyncSocket::Proto, " udp ", "udp"},
      {&TAsyncSocket::SetPort, &TAsyncSocket::Port, " 123 ", "123"},
      {&TAsyncSocket::SetLocalAddr, &TAsyncSocket::LocalAddr, " 127.0.0.1 ", "127.0.0.1"},
      {&TAsyncSocket::SetLocalAddr, &TAsyncSocket::LocalAddr, "   ", "0.0.0.0"},
      {&TAsyncSocket::SetLocalPort, &TAsyncSocket::LocalPort, " 0 ", " 0 "},
  };
  for (const auto& c : cases) {
    (ws.*c.set)(c.value);
    EXPECT_EQ((ws.*c.get)(), c.stored) << c.value;
  }
  // Setters on a closed endpoint raise no event, not even an error.
  EXPECT_THAT(log, IsEmpty());
}

TEST_F(EndpointTest, PropertiesCannotChangeWhileOpen) {
  struct Case {
    void (TAsyncSocket::*set)(const std::string&);
    const std::string& (TAsyncSocket::*get)() const;
    const char* value;
    const char* error;  // "" = accepted silently
  };
  Open();
  const Case cases[] = {
      {&TAsyncSocket::SetAddr, &TAsyncSocket::Addr, "10.0.0.6", "Cannot change Addr if not closed"},
      {&TAsyncSocket::SetAddr, &TAsyncSocket::Addr, "10.0.0.5", ""},
      {&TAsyncSocket::SetAddr, &TAsyncSocket::Addr, " 10.0.0.5 ", ""},
      {&TAsyncSocket::SetProto, &TAsyncSocket::Proto, "tcp", "Cannot change Proto if not closed"},
      {&TAsyncSocket::SetProto, &TAsyncSocket::Proto, "udp", ""},
      {&TAsyncSocket::SetPort, &TAsyncSocket::Port, "124", "Cannot change Port if not closed"},
      {&TAsyncSocket::SetPort, &TAsyncSocket::Port, "123", ""},
      // LocalPort has no same-text rule: even its own value is refused.
      {&TAsyncSocket::SetLocalPort, &TAsyncSocket::LocalPort, "50000",
       "Cannot change LocalPort if not closed"},
      {&TAsyncSocket::SetLocalAddr, &TAsyncSocket::LocalAddr, "127.0.0.1",
       "Cannot change LocalAddr if not closed"},
  };
  for (const auto& c : cases) {
    log.clear();
    // Read first so that a refused or same-text setter can be shown to leave the value untouched.
    const std::string before = (ws.*c.get)();
    (ws.*c.set)(c.value);
    EXPECT_EQ((ws.*c.get)(), before) << c.value;
    // An empty `error` marks the cases that must be accepted with no event at all.
    if (*c.error != '\0') {
      EXPECT_THAT(log, ElementsAre(std::string("error: ") + c.error)) << c.value;
    } else {
      EXPECT_THAT(log, IsEmpty()) << c.value;
    }
  }
  // A refused setter reports only; it does not close the endpoint.
  EXPECT_EQ(ws.State(), wsConnected);
}

// ---- Connect

TEST_F(EndpointTest, ConnectOpensBindsAndReportsInsideTheCall) {
  // wsInvalidState is never a real state here, so the later check proves the handler ran and saw
  // wsConnected.
  TSocketState stateSeen = wsInvalidState;
  ws.OnSessionConnected = [&](uint16_t e) {
    Note("connected " + std::to_string(e));
    stateSeen = ws.State();
    // A send made inside the connected event is accepted whole (7 bytes). The endpoint must
    // already be usable when the event fires.
    EXPECT_EQ(Send("request"), 7);  // the owner sends from inside Connect
  };
  // Time is moved to 25 first. A datagram stamped 25 then shows it left during Connect itself, not
  // on a later loop turn.
  loop.runFor(25);
  Open("10.0.0.5");

  // Only the connected event appears here: OnDataSent is never raised inside Send.
  EXPECT_THAT(log, ElementsAre("connected 0"));
  EXPECT_EQ(stateSeen, wsConnected);
  EXPECT_EQ(ws.State(), wsConnected);
  EXPECT_EQ(ws.LocalPort(), std::to_string(kFirstPort));
  EXPECT_EQ(ws.RemoteAddress(), "10.0.0.5");
  EXPECT_FALSE(ws.RemoteFromName());
  // A dotted address is parsed directly and no name lookup is made.
  EXPECT_THAT(net.hostLookups(), IsEmpty());
  EXPECT_EQ(net.openSockets(), 1);
  ASSERT_EQ(net.sent().size(), 1u);
  EXPECT_EQ(net.sent()[0].timeMs, 25);
  // The datagram comes from the fake's local address at the first ephemeral port, which is the one
  // bound for local port "0".
  EXPECT_EQ(net.sent()[0].from, (SocketAddress{net.localAddress(), kFirstPort}));
  EXPECT_EQ(net.sent()[0].to, kServer);
  EXPECT_EQ(SentTexts(), std::vector<std::string>{"request"});

  // OnDataSent comes from the loop, never from inside Send.
  loop.runFor(0);
  EXPECT_THAT(log, Contains("sent 0"));
}

TEST_F(EndpointTest, DottedAddressAndNumericPortNeedNoLookup) {
  // A dotted address with a numeric port needs no lookup.
  Open("10.0.0.5", "123");
  EXPECT_THAT(net.hostLookups(), IsEmpty());
  ws.Close();
  // The datagram below still goes to kServer, so the service name "ntp" resolved to port 123.
  Open("10.0.0.5", "ntp");  // a service name
  Send("x");
  EXPECT_EQ(net.sent().back().to, kServer);
}

// ---- host names: looked up in the background

TEST_F(EndpointTest, NameIsLookedUpInTheBackgroundAndOpensFromTheLoop) {
  // The owner sends from inside the event; after a lookup that event comes from the loop, not from
  // Connect.
  ws.OnSessionConnected = [&](uint16_t e) {
    Note("connected " + std::to_string(e));
    Send("request");  // the owner sends from inside the event, as before
  };
  // The lookup of this name answers 40 ms of virtual time after it starts.
  net.setLookupDelay("time.example", 40);
  Open("time.example");
  // Connect returns at once: the state is wsConnecting, no socket is open and no remote address is
  // known yet.
  EXPECT_THAT(log, IsEmpty());  // Connect returned at once
  EXPECT_EQ(ws.State(), wsConnecting);
  EXPECT_EQ(ws.RemoteAddress(), "");
  EXPECT_EQ(net.openSockets(), 0);
  EXPECT_EQ(net.hostLookups(), std::vector<std::string>{"time.example"});

  // The answer comes due at 40, so the socket is opened, bound and announced from within this run.
  loop.runFor(40);
  EXPECT_THAT(log, ElementsAre("connected 0", "sent 0", "sent 0"));
  EXPECT_EQ(ws.State(), wsConnected);
  EXPECT_EQ(ws.RemoteAddress(), "10.0.0.5");
  EXPECT_TRUE(ws.RemoteFromName());
  ASSERT_EQ(net.sent().size(), 1u);
  // The request leaves at 40, when the answer came, not at the Connect call.
  EXPECT_EQ(net.sent()[0].timeMs, 40);
  EXPECT_EQ(net.sent()[0].to, kServer);
}

// While the lookup runs the endpoint is neither closed nor open: it cannot be changed, opened
// again or sent on; Close drops the lookup without an event, and its answer, however late, opens
// nothing.
TEST_F(EndpointTest, CloseDuringALookupDropsItsAnswer) {
  // The lookup takes 10 s, so after 3001 ms it is still pending when the next calls are made.
  net.setLookupDelay("slow.example", 10000);
  net.addHost("slow.example", ip("10.0.0.5"));
  Open("slow.example");
  loop.runFor(3001);
  EXPECT_THAT(log, IsEmpty());
  // Each of the three calls below is refused and reported through OnError. The endpoint is neither
  // open nor closed while it waits.
  ws.Connect();
  ws.SetAddr("10.0.0.6");
  EXPECT_EQ(Send("x"), -1);
  EXPECT_THAT(log, ElementsAre("error: Connect: Socket already in use",
                               "error: Cannot change Addr if not closed",
                               "error: WSAENOTCONN (#10057 in Send)"));
  // The refused SetAddr keeps the name under lookup.
  EXPECT_EQ(ws.Addr(), "slow.example");
  log.clear();

  // Nothing was opened, so Close raises no closed event. It still restores the defaults.
  ws.Close();
  EXPECT_THAT(log, IsEmpty());
  EXPECT_EQ(ws.State(), wsClosed);
  EXPECT_EQ(ws.Proto(), "tcp");  // the defaults are back
  // The first answer comes due at 10000 ms and is dropped: no socket, no event.
  loop.runFor(10000);
  EXPECT_THAT(log, IsEmpty());
  EXPECT_EQ(net.openSockets(), 0);
  EXPECT_EQ(ws.State(), wsClosed);

  // A new opening meanwhile is not disturbed by the old answer either.
  Open("slow.example");
  loop.runFor(5000);
  ws.Close();
  net.setLookupDelay("slow.example", 0);
  Open("slow.example");
  loop.runFor(0);
  EXPECT_THAT(log, Contains("connected 0"));
  log.clear();
  loop.runFor(10000);  // the dropped answer comes due in here
  EXPECT_THAT(log, IsEmpty());
  EXPECT_EQ(net.openSockets(), 1);
  EXPECT_EQ(ws.State(), wsConnected);
}

// kNeverAnswers keeps the lookup pending forever; destroying the endpoint must leave no pending
// work behind.
TEST_F(EndpointTest, LookupThatNeverAnswersLeavesNothingBehind) {
  net.setLookupDelay("silent.example", FakeNetwork::kNeverAnswers);
  auto endpoint = std::make_unique<TAsyncSocket>(loop, net);
  Wire(*endpoint);
  endpoint->SetProto("udp");
  endpoint->SetAddr("silent.example");
  endpoint->SetPort("123");
  endpoint->Connect();
  EXPECT_EQ(endpoint->State(), wsConnecting);
  // The endpoint is destroyed while it is wsConnecting. Its wired handlers go with it, so a late
  // event would have nothing to log; the log stays empty and no socket is opened.
  endpoint.reset();  // destroyed during the lookup: no event, nothing open
  loop.runFor(60000);
  EXPECT_THAT(log, IsEmpty());
  EXPECT_EQ(net.openSockets(), 0);
}

// The answer comes due at 100, after the endpoint is gone. Running to 200 lets it arrive and find
// nothing.
TEST_F(EndpointTest, DestroyedBeforeTheAnswerComes) {
  net.setLookupDelay("time.example", 100);
  auto endpoint = std::make_unique<TAsyncSocket>(loop, net);
  Wire(*endpoint);
  endpoint->SetProto("udp");
  endpoint->SetAddr("time.example");
  endpoint->SetPort("123");
  endpoint->Connect();
  endpoint.reset();
  loop.runFor(200);  // the answer finds no endpoint
  EXPECT_THAT(log, IsEmpty());
  EXPECT_EQ(net.openSockets(), 0);
}

// ---- IPv6

TEST_F(EndpointTest, Ipv6AddressesOpenASocketOfTheirFamily) {
  // The peer echoes each request after 10 ms, so "data ask" shows the round trip worked.
  const SocketAddress server = ip6("2001:db8::5", 123);
  net.peer(server) = [](const Datagram& request, PeerReply& reply) {
    reply.send(request.bytes, 10);
  };
  net.addHost("v6only.example", {ip6("2001:db8::5")});
  ws.OnSessionConnected = [&](uint16_t e) {
    Note("connected " + std::to_string(e));
    Send("ask");
  };
  // Four spellings of the same IPv6 server: bare, in brackets, upper case with every zero group
  // and surrounding blanks, and a name that has only this address. Each must reach the server from
  // a socket of the IPv6 family.
  for (const char* addr :
       {"2001:db8::5", "[2001:db8::5]", " 2001:DB8:0:0:0:0:0:5 ", "v6only.example"}) {
    log.clear();
    Open(addr);
    loop.runFor(20);
    // Two "sent 0" lines come before the echoed data, as in the other tests that send from inside
    // the connected event.
    EXPECT_THAT(log, ElementsAre("connected 0", "sent 0", "sent 0", "data ask")) << addr;
    // The remote address is reported in its short lower-case form whichever spelling was given.
    EXPECT_EQ(ws.RemoteAddress(), "2001:db8::5") << addr;
    EXPECT_EQ(net.sent().back().to, server) << addr;
    EXPECT_EQ(net.sent().back().from.family, kIpv6) << addr;
    EXPECT_EQ(ws.LocalPort(), std::to_string(net.sent().back().from.port)) << addr;
    ws.Close();
  }
  // Only the name was looked up; each literal form, even bracketed or padded, was parsed directly.
  EXPECT_EQ(net.hostLookups(), std::vector<std::string>{"v6only.example"});
  EXPECT_EQ(net.openSockets(), 0);
}

// ---- the addresses of a name

// One address per opening: the one that answered last time, else the first not yet asked in vain;
// once every address has been asked in vain, the round starts again.
TEST_F(EndpointTest, EachOpeningUsesTheAddressMostLikelyToAnswer) {
  // Trace: a is dead, b and c answer. a is asked first and fails. b answers and is kept. Then b
  // dies and c takes over. After the reorder, c still comes first because it answered last. Once c
  // also dies, all three have failed, so a new round starts in the new order: b, then a.
  const uint32_t a = ip("10.0.1.1");
  const uint32_t b = ip("10.0.1.2");
  const uint32_t c = ip("10.0.1.3");
  net.addHost("pool.example", {{a, 0}, {b, 0}, {c, 0}});
  std::map<uint32_t, bool> alive{{a, false}, {b, true}, {c, true}};
  for (uint32_t host : {a, b, c}) {
    net.peer({host, 123}) = [&alive, host](const Datagram& request, PeerReply& reply) {
      if (alive[host]) reply.send(request.bytes, 5);
    };
  }
  ws.OnSessionConnected = [&](uint16_t) { Send("ask"); };
  const auto ask = [&] {
    Open("pool.example");
    // 100 ms is enough for the 5 ms reply to arrive before Close, so a live address counts as
    // having answered.
    loop.runFor(100);
    const uint32_t to = net.sent().back().to.address;
    ws.Close();
    return to;
  };
  EXPECT_EQ(ask(), a);  // dead
  EXPECT_EQ(ask(), b);
  EXPECT_EQ(ask(), b);  // it answered: it stays
  alive[b] = false;
  EXPECT_EQ(ask(), b);  // dead now
  EXPECT_EQ(ask(), c);
  EXPECT_EQ(ask(), c);
  // The name's answer changes order: the address that answered still comes first.
  net.addHost("pool.example", {{b, 0}, {a, 0}, {c, 0}});
  EXPECT_EQ(ask(), c);
  alive[c] = false;
  EXPECT_EQ(ask(), c);
  EXPECT_EQ(ask(), b);  // every one was asked in vain: round again, in the order given
  alive[a] = true;
  EXPECT_EQ(ask(), a);
  EXPECT_EQ(ask(), a);
}

// An opening that sent nothing, or that was refused by the host, says nothing or "dead".
TEST_F(EndpointTest, OnlyWhatWasSentAndNotAnsweredCountsAgainstAnAddress) {
  // a refuses every request (the host sends back a refusal after 5 ms); b has no peer.
  const uint32_t a = ip("10.0.1.1");
  const uint32_t b = ip("10.0.1.2");
  net.addHost("pool.example", {{a, 0}, {b, 0}});
  net.peer({a, 123}) = [](const Datagram&, PeerReply& reply) { reply.refuse(5); };
  const auto open = [&] {
    Open("pool.example");
    loop.runFor(0);
    // 0 stands for "nothing was sent".
    return net.sent().empty() ? 0u : net.sent().back().to.address;
  };
  // Without a connected handler nothing is sent, so this opening must not count against a.
  open();  // nothing sent
  ws.Close();
  ws.OnSessionConnected = [&](uint16_t) { Send("ask"); };
  // a is still first. The refusal then arrives as a failed receive, which counts against a, so the
  // next opening uses b.
  EXPECT_EQ(open(), a);  // still the first; refused ("receive -1 10054")
  loop.runFor(50);
  EXPECT_THAT(log, Contains("receive -1 10054"));
  ws.Close();
  EXPECT_EQ(open(), b);
  ws.Close();
}

// Both hosts answer a broadcast, the second one sooner (20 ms against 30 ms). Both answers are
// delivered, in arrival order.
TEST_F(EndpointTest, BroadcastAddressSwitchesBroadcastOnAndTakesAnyAnswer) {
  const std::pair<const char*, int64_t> answers[] = {{"10.0.0.5", 30}, {"10.0.0.6", 20}};
  for (const auto& [host, delay] : answers) {
    net.peer({ip(host), 123}) = [host = host, delay = delay](const Datagram&, PeerReply& reply) {
      reply.send(B(host), delay);
    };
  }
  ws.OnSessionConnected = [&](uint16_t) { Send("ask"); };
  Open("255.255.255.255");
  // The fake drops a broadcast unless the broadcast switch is set, so one recorded datagram proves
  // Connect set it.
  ASSERT_EQ(net.sent().size(), 1u);  // the fake refuses a broadcast without the switch
  EXPECT_EQ(net.sent()[0].to, (SocketAddress{0xFFFFFFFF, 123}));
  loop.runFor(100);
  EXPECT_THAT(log, ElementsAre("sent 0", "sent 0", "data 10.0.0.6", "data 10.0.0.5"));
}

// One bad input. `change` is applied to the values Open would set, and `error` is the exact text
// reported. A `lastError` of 0 means the endpoint recorded no code.
struct RefusedConnect {
  const char* name;
  std::function<void(TAsyncSocket&, FakeNetwork&)> change;  // made to the main window's values
  std::string error;
  int lastError;  // 0: none recorded
};

class ConnectRefusedTest : public EndpointTest,
                           public ::testing::WithParamInterface<RefusedConnect> {};

// Nothing is created, nothing is sent, and the endpoint is as usable as before.
TEST_P(ConnectRefusedTest, ReportsAndLeavesTheEndpointClosed) {
  // The properties are set by hand rather than through Open, so that `change` lands after them and
  // before Connect.
  const RefusedConnect& c = GetParam();
  ws.SetProto("udp");
  ws.SetAddr("10.0.0.5");
  ws.SetPort("123");
  ws.SetLocalPort("0");
  c.change(ws, net);
  // Read after `change`, so the check shows that a failing Connect keeps the address text it was
  // given.
  const std::string addr = ws.Addr();
  ws.Connect();
  loop.runFor(0);  // a host name's lookup answers from the loop

  // Exactly one error event is raised, and no connected or closed event.
  EXPECT_THAT(log, ElementsAre("error: " + c.error));
  EXPECT_EQ(ws.LastErrorText(), c.error);
  EXPECT_EQ(ws.LastError(), c.lastError);
  EXPECT_EQ(ws.State(), wsClosed);
  EXPECT_EQ(ws.Addr(), addr);
  EXPECT_EQ(net.openSockets(), 0);
  loop.runFor(100);
  EXPECT_THAT(net.sent(), IsEmpty());
  EXPECT_EQ(log.size(), 1u);

  log.clear();
  // Open sets every property except the local address, so a case that changed it is undone here.
  // The endpoint then connects normally.
  ws.SetLocalAddr("0.0.0.0");
  Open();
  EXPECT_THAT(log, ElementsAre("connected 0"));
}

// The text shared by every host that cannot be resolved, code 11001.
const std::string kNotFound = "WSAHOST_NOT_FOUND (#11001)";

INSTANTIATE_TEST_SUITE_P(
    BadInput, ConnectRefusedTest,
    ::testing::Values(
        RefusedConnect{"NoPort", [](TAsyncSocket& s, FakeNetwork&) { s.SetPort(" "); },
                       "Connect: No Port Specified", 0},
        RefusedConnect{"NoAddress", [](TAsyncSocket& s, FakeNetwork&) { s.SetAddr("  \t"); },
                       "Connect: No IP Address Specified", 0},
        RefusedConnect{"NoProtocol", [](TAsyncSocket& s, FakeNetwork&) { s.SetProto(""); },
                       "Connect: No Protocol Specified", 0},
        RefusedConnect{"UnknownHost",
                       [](TAsyncSocket& s, FakeNetwork&) { s.SetAddr("nowhere.example"); },
                       "connect: Winsock Resolve Host: Cannot convert host address "
                       "'nowhere.example' - " +
                           kNotFound,
                       11001},
        RefusedConnect{"LookupFails",
                       [](TAsyncSocket& s, FakeNetwork& n) {
                         // The lookup of this name fails with 11002 instead of answering.
                         n.failHost("flaky.example", 11002);
                         s.SetAddr("flaky.example");
                       },
                       "connect: Winsock Resolve Host: Cannot convert host address "
                       "'flaky.example' - WSATRY_AGAIN (#11002)",
                       11002},
        RefusedConnect{"NameWithoutAddresses",
                       [](TAsyncSocket& s, FakeNetwork& n) {
                         // The name resolves, but to no address at all, which is reported as
                         // 11004.
                         n.addHost("empty.example", std::vector<SocketAddress>{});
                         s.SetAddr("empty.example");
                       },
                       "connect: Winsock Resolve Host: Cannot convert host address "
                       "'empty.example' - WSANO_DATA (#11004)",
                       11004},
        RefusedConnect{
            "Ipv6WithZone", [](TAsyncSocket& s, FakeNetwork&) { s.SetAddr("fe80::1%9"); },
            "connect: Winsock Resolve Host: Cannot convert host address 'fe80::1%9' - " + kNotFound,
            11001},
        RefusedConnect{"GroupAbove255",
                       [](TAsyncSocket& s, FakeNetwork&) { s.SetAddr("10.0.0.256"); },
                       "connect: Winsock Resolve Host: Cannot convert host address "
                       "'10.0.0.256' - " +
                           kNotFound,
                       11001},
        RefusedConnect{"UnknownService", [](TAsyncSocket& s, FakeNetwork&) { s.SetPort("nope"); },
                       "connect: Winsock Resolve Port: Cannot convert port 'nope' - WSANO_DATA "
                       "(#11004)",
                       11004},
        RefusedConnect{"PortTooLarge", [](TAsyncSocket& s, FakeNetwork&) { s.SetPort("65659"); },
                       "connect: Winsock Resolve Port: Invalid Port.", 0},
        RefusedConnect{"UnknownProtocol", [](TAsyncSocket& s, FakeNetwork&) { s.SetProto("nope"); },
                       "connect: Winsock Resolve Proto: Cannot convert protocol 'nope' - "
                       "WSANO_DATA (#11004)",
                       11004},
        RefusedConnect{"StreamProtocol", [](TAsyncSocket& s, FakeNetwork&) { s.SetProto("tcp"); },
                       "Connect: Only udp is supported", 0},
        RefusedConnect{"RawProtocol", [](TAsyncSocket& s, FakeNetwork&) { s.SetProto("icmp"); },
                       "Connect: Only udp is supported", 0},
        RefusedConnect{"EmptyLocalPort", [](TAsyncSocket& s, FakeNetwork&) { s.SetLocalPort(""); },
                       "connect: Winsock Resolve Port: Invalid Port.", 0},
        RefusedConnect{"BlankBeforeLocalPort",
                       [](TAsyncSocket& s, FakeNetwork&) { s.SetLocalPort(" 0"); },
                       "connect: Winsock Resolve Port: Cannot convert port ' 0' - WSANO_DATA "
                       "(#11004)",
                       11004},
        RefusedConnect{"UnknownLocalAddress",
                       [](TAsyncSocket& s, FakeNetwork&) { s.SetLocalAddr("nowhere.example"); },
                       "connect: Winsock Resolve Host: Cannot convert host address "
                       "'nowhere.example' - " +
                           kNotFound,
                       11001},
        RefusedConnect{
            "NoSocket",
            [](TAsyncSocket&, FakeNetwork& n) { n.failNext(FakeNetwork::Call::open, 10024); },
            "WSAEMFILE (#10024 in Connect (socket))", 10024}),
    [](const ::testing::TestParamInfo<RefusedConnect>& p) { return std::string(p.param.name); });

// The remote name resolves, then the local name fails. After the local address is mended, Connect
// succeeds within the call, with no second lookup of "time.example": a resolved property is reused
// until it is set again.
TEST_F(EndpointTest, NothingIsResolvedTwiceUntilItsPropertyChanges) {
  ws.SetProto("udp");
  ws.SetAddr("time.example");
  ws.SetPort("123");
  ws.SetLocalAddr("nowhere.example");
  ws.Connect();  // the local address fails after the remote one was found
  loop.runFor(0);
  EXPECT_THAT(log, ElementsAre(StartsWith("error: connect: Winsock Resolve Host: Cannot convert "
                                          "host address 'nowhere.example'")));
  ws.SetLocalAddr("0.0.0.0");
  ws.Connect();
  // Exactly one lookup per name: the remote one once, the failing local one once.
  EXPECT_EQ(net.hostLookups(), (std::vector<std::string>{"time.example", "nowhere.example"}));
  EXPECT_EQ(ws.State(), wsConnected);
}

TEST_F(EndpointTest, ConnectWhileOpenIsRefused) {
  // A second Connect on an open endpoint is refused; the same single socket stays open.
  Open();
  log.clear();
  ws.Connect();
  EXPECT_THAT(log, ElementsAre("error: Connect: Socket already in use"));
  EXPECT_EQ(ws.State(), wsConnected);
  EXPECT_EQ(net.openSockets(), 1);
}

// Each case gives the text for each error form. For 10048 and 10013 the friendly form names the
// address; for 10022 both forms are the same. In every case Connect goes on to announce the
// connection.
TEST_F(EndpointTest, BindFailureIsReportedAndConnectGoesOn) {
  struct Case {
    int code;
    const char* tech;
    const char* friendly;
  };
  const Case cases[] = {
      {10048, "Bind socket failed - WSAEADDRINUSE (#10048)",
       "Another client is using address 0.0.0.0:0"},
      {10013, "Bind socket failed - WSAEACCES (#10013)",
       "Another client is using address 0.0.0.0:0"},
      {10022, "Bind socket failed - WSAEINVAL (#10022)", "Bind socket failed - WSAEINVAL (#10022)"},
  };
  for (const auto& c : cases) {
    for (TSocketErrs form : {wsErrTech, wsErrFriendly}) {
      log.clear();
      ws.SetSocketErrs(form);
      // Only the next bind fails, so each iteration fails once and the Close after it succeeds.
      net.failNext(FakeNetwork::Call::bind, c.code);
      Open();
      const std::string text = form == wsErrTech ? c.tech : c.friendly;
      EXPECT_THAT(log, ElementsAre("error: " + text, "connected 0")) << c.code;
      EXPECT_EQ(ws.LastError(), c.code);
      // The bind failed, so no port was read back and the configured "0" remains.
      EXPECT_EQ(ws.LocalPort(), "0");  // nothing bound, nothing read back
      ws.Close();
    }
  }
}

// A failure reading back the socket's name is only reported; the connection is still announced and
// LocalPort keeps "0".
TEST_F(EndpointTest, LocalNameFailureIsReportedAndConnectGoesOn) {
  net.failNext(FakeNetwork::Call::localName, 10022);
  Open();
  EXPECT_THAT(log, ElementsAre("error: Winsock get socket name failed - WSAEINVAL (#10022)",
                               "connected 0"));
  EXPECT_EQ(ws.LocalPort(), "0");
}

// These failures come after the socket exists and before the endpoint counts as connected. The
// endpoint stays wsOpened with its socket and raises no connected event until Close releases the
// socket and announces it.
TEST_F(EndpointTest, FailureAfterTheSocketExistsLeavesItOpenedUntilClose) {
  struct Case {
    const char* addr;
    FakeNetwork::Call call;
    const char* error;
  };
  const Case cases[] = {
      {"255.255.255.255", FakeNetwork::Call::setBroadcast,
       "WSAENOBUFS (#10055 in setsockopt(SO_BROADCAST))"},
      {"10.0.0.5", FakeNetwork::Call::selectEvents, "WSAENOBUFS (#10055 in WSAAsyncSelect)"},
  };
  for (const auto& c : cases) {
    log.clear();
    net.failNext(c.call, 10055);
    Open(c.addr);
    EXPECT_THAT(log, ElementsAre(std::string("error: ") + c.error));
    EXPECT_EQ(ws.State(), wsOpened);
    EXPECT_EQ(net.openSockets(), 1);
    ws.Close();
    EXPECT_THAT(log, ElementsAre(std::string("error: ") + c.error, "closed 0"));
    EXPECT_EQ(ws.State(), wsClosed);
    EXPECT_EQ(net.openSockets(), 0);
  }
}

// A send on a socket that is only opened closes it with 10057; the next connection is announced
// normally again.
TEST_F(EndpointTest, SendOnAnOpenedSocketClosesItWithNotConnected) {
  // A failed event selection leaves the endpoint wsOpened, not connected.
  net.failNext(FakeNetwork::Call::selectEvents, 10055);
  Open();
  log.clear();
  // The send is refused with -1. The endpoint is closed first ("closed 10057") and the error is
  // reported after, without anything sent.
  EXPECT_EQ(Send("x"), -1);
  EXPECT_THAT(log, ElementsAre("closed 10057", "error: WSAENOTCONN (#10057 in Send)"));
  EXPECT_EQ(ws.State(), wsClosed);
  EXPECT_EQ(net.openSockets(), 0);
  EXPECT_THAT(net.sent(), IsEmpty());

  log.clear();
  // The earlier closing does not suppress events: the next connection and close are announced as
  // usual.
  Open();
  ws.Close();
  EXPECT_THAT(log, ElementsAre("connected 0", "closed 0"));
}

// ---- errors without a handler, and handlers that re-enter

TEST_F(EndpointTest, WithoutAnErrorHandlerErrorsAreThrown) {
  // Without OnError each error is thrown as ESocketException, carrying the texts of the address,
  // port and protocol.
  ws.OnError = nullptr;
  ws.SetAddr("nowhere.example");
  ws.SetPort("nope");
  ws.SetProto("udp");
  try {
    // The port's failure is thrown from inside Connect, before any lookup of the unknown name
    // could answer from the loop.
    ws.Connect();
    FAIL() << "no exception";
  } catch (const ESocketException& e) {
    EXPECT_EQ(std::string(e.what()),
              "connect: Winsock Resolve Port: Cannot convert port 'nope' - WSANO_DATA (#11004)");
    EXPECT_EQ(e.ErrorCode(), 11004);
    EXPECT_EQ(e.Addr(), "nowhere.example");
    EXPECT_EQ(e.Port(), "nope");
    EXPECT_EQ(e.Proto(), "udp");
  }
  EXPECT_EQ(ws.State(), wsClosed);

  try {
    // A send while closed throws too, and LastErrorText still records the error.
    Send("x");
    FAIL() << "no exception";
  } catch (const ESocketException& e) {
    EXPECT_EQ(std::string(e.what()), "WSAENOTCONN (#10057 in Send)");
    EXPECT_EQ(e.Operation(), "Send");
    EXPECT_EQ(e.ErrorCode(), 10057);
  }
  EXPECT_EQ(ws.LastErrorText(), "WSAENOTCONN (#10057 in Send)");

  // The friendly form also sets the exception's text.
  ws.SetSocketErrs(wsErrFriendly);
  net.failNext(FakeNetwork::Call::bind, 10048);
  ws.SetAddr("10.0.0.5");
  ws.SetPort("123");
  try {
    ws.Connect();
    FAIL() << "no exception";
  } catch (const ESocketException& e) {
    EXPECT_EQ(std::string(e.what()), "Another client is using address 0.0.0.0:0");
    EXPECT_EQ(e.FriendlyText(), "Another client is using address 0.0.0.0:0");
  }
  // The throw ended Connect after the socket was created, leaving it wsOpened. Close must still be
  // called to release the socket.
  EXPECT_EQ(ws.State(), wsOpened);  // the throw ended Connect; Close releases the socket
  ws.Close();
  EXPECT_EQ(net.openSockets(), 0);
}

// Closing inside the error handler ends Connect there: no connected event follows the closed one.
TEST_F(EndpointTest, ErrorHandlerThatClosesEndsTheConnect) {
  ws.OnError = [&] {
    Note("error: " + ws.LastErrorText());
    ws.Close();
  };
  net.failNext(FakeNetwork::Call::bind, 10048);
  Open();
  EXPECT_THAT(log, ElementsAre("error: Bind socket failed - WSAEADDRINUSE (#10048)", "closed 0"));
  EXPECT_EQ(ws.State(), wsClosed);
  EXPECT_EQ(net.openSockets(), 0);
}

// The handler reconnects only on its first call, because std::exchange clears `again`. That
// reconnection succeeds, since failNext fails only one bind. The outer Connect must then leave the
// new connection as it is.
TEST_F(EndpointTest, ErrorHandlerThatReconnectsKeepsItsConnection) {
  bool again = true;
  ws.OnError = [&] {
    Note("error: " + ws.LastErrorText());
    if (!std::exchange(again, false)) return;
    ws.Close();
    Open();
  };
  net.failNext(FakeNetwork::Call::bind, 10048);
  Open();
  // The outer Connect's own connection is never announced after the inner one: "connected 0"
  // appears once.
  EXPECT_THAT(log, ElementsAre("error: Bind socket failed - WSAEADDRINUSE (#10048)", "closed 0",
                               "connected 0"));
  EXPECT_EQ(ws.State(), wsConnected);
  EXPECT_EQ(net.openSockets(), 1);
}

// The closed handler reopens to another address. Close restores the defaults before it raises the
// event, so the handler's values must survive the rest of Close.
TEST_F(EndpointTest, ClosedHandlerThatReconnectsKeepsItsConnection) {
  Open();
  bool again = true;
  ws.OnSessionClosed = [&](uint16_t e) {
    Note("closed " + std::to_string(e));
    if (std::exchange(again, false)) Open("10.0.0.6");
  };
  ws.Close();
  EXPECT_THAT(log, ElementsAre("connected 0", "closed 0", "connected 0"));
  EXPECT_EQ(ws.State(), wsConnected);
  // "udp" is still set, so Close applied the defaults before the handler ran, not after it.
  EXPECT_EQ(ws.Proto(), "udp");
  EXPECT_EQ(net.openSockets(), 1);
  Send("x");
  EXPECT_EQ(net.sent().back().to, (SocketAddress{ip("10.0.0.6"), 123}));
}

// ---- Send

TEST_F(EndpointTest, SendWhileClosedIsRefused) {
  // A send while closed is refused with 10057 and one error. Nothing leaves later, and no other
  // event follows.
  EXPECT_EQ(Send("request"), -1);
  EXPECT_THAT(log, ElementsAre("error: WSAENOTCONN (#10057 in Send)"));
  EXPECT_EQ(ws.LastError(), 10057);
  EXPECT_EQ(ws.State(), wsClosed);
  loop.runFor(100);
  EXPECT_THAT(net.sent(), IsEmpty());
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(EndpointTest, EmptySendSendsNothing) {
  Open();
  // A zero or negative length, and a null buffer, return 0 and send nothing, with no error.
  for (int length : {0, -5}) {
    EXPECT_EQ(ws.Send(reinterpret_cast<const uint8_t*>("abc"), length), 0);
  }
  EXPECT_EQ(ws.Send(nullptr, 10), 0);
  EXPECT_THAT(net.sent(), IsEmpty());
}

// 3000 bytes leave as datagrams of at most 1460 bytes: 1460 + 1460 + 80. The i % 251 pattern makes
// any reordering or loss show in `joined`.
TEST_F(EndpointTest, LongSendLeavesIn1460ByteDatagrams) {
  Open();
  Bytes bytes(3000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i % 251);
  EXPECT_EQ(ws.Send(bytes.data(), 3000), 3000);
  ASSERT_EQ(net.sent().size(), 3u);
  Bytes joined;
  for (const Datagram& d : net.sent()) joined.insert(joined.end(), d.bytes.begin(), d.bytes.end());
  EXPECT_EQ(net.sent()[0].bytes.size(), 1460u);
  EXPECT_EQ(net.sent()[1].bytes.size(), 1460u);
  EXPECT_EQ(net.sent()[2].bytes.size(), 80u);
  EXPECT_EQ(joined, bytes);
}

TEST_F(EndpointTest, WouldBlockKeepsTheDatagramsQueuedUntilTheNextWriteNotification) {
  Open();
  loop.runFor(0);
  log.clear();
  // The next two sends would block. Both are accepted into the queue without error and without
  // OnDataSent.
  net.failNext(FakeNetwork::Call::sendTo, wsa::kWouldBlock, 2);
  EXPECT_EQ(Send("first"), 5);
  EXPECT_EQ(Send("second"), 6);
  EXPECT_THAT(net.sent(), IsEmpty());
  EXPECT_THAT(log, IsEmpty());  // no error, and no OnDataSent inside Send

  // The next write notification flushes the queue, one datagram per Send.
  loop.runFor(0);
  EXPECT_EQ(SentTexts(), (std::vector<std::string>{"first", "second"}));  // never glued
  EXPECT_THAT(log, Contains("sent 0"));
  EXPECT_THAT(log, Each("sent 0"));
  EXPECT_EQ(ws.State(), wsConnected);
}

// Parameterized over the send codes that end the connection.
class FatalSendTest : public EndpointTest, public ::testing::WithParamInterface<int> {};

// The failing send still returns 7 (the bytes were accepted into the queue). The endpoint is then
// closed with the code as the event's argument, with no error event, and the defaults are
// restored.
TEST_P(FatalSendTest, ClosesQuietlyThenReportsTheCode) {
  const int code = GetParam();
  Open();
  loop.runFor(0);
  log.clear();
  net.failNext(FakeNetwork::Call::sendTo, code);
  EXPECT_EQ(Send("request"), 7);
  EXPECT_THAT(log, ElementsAre("closed " + std::to_string(code)));
  EXPECT_EQ(ws.State(), wsClosed);
  EXPECT_EQ(ws.Proto(), "tcp");  // defaults restored
  EXPECT_EQ(ws.LocalPort(), "0");
  EXPECT_EQ(net.openSockets(), 0);
  loop.runFor(100);
  // After the closing, nothing more is reported for the dropped bytes.
  EXPECT_EQ(log.size(), 1u);  // no OnDataSent afterwards

  // The closing was announced once; the next one is announced again.
  log.clear();
  Open();
  ws.Close();
  EXPECT_THAT(log, ElementsAre("connected 0", "closed 0"));
}

INSTANTIATE_TEST_SUITE_P(Codes, FatalSendTest,
                         ::testing::Values(10022, 10038, 10053, 10054, 10057, 10058));

TEST_F(EndpointTest, FatalCodeWhileRetryingClosesFromTheLoop) {
  Open();
  loop.runFor(0);
  log.clear();
  // The two failures are queued in order. The first send would block, and the retry from the loop
  // is reset.
  net.failNext(FakeNetwork::Call::sendTo, wsa::kWouldBlock);
  net.failNext(FakeNetwork::Call::sendTo, wsa::kConnReset);
  Send("request");
  // Nothing is reported inside Send; the closing comes from the loop's retry with 10054.
  EXPECT_THAT(log, IsEmpty());
  loop.runFor(0);
  EXPECT_THAT(log, ElementsAre("closed 10054"));
  EXPECT_EQ(ws.State(), wsClosed);
  EXPECT_EQ(net.openSockets(), 0);
}

TEST_F(EndpointTest, OtherSendErrorIsReportedAndTheBytesStayQueued) {
  Open();
  loop.runFor(0);
  log.clear();
  // This code neither closes nor drops the data. It is reported with the operation's text, and
  // "first" stays queued.
  net.failNext(FakeNetwork::Call::sendTo, 10065);
  EXPECT_EQ(Send("first"), 5);
  EXPECT_THAT(log, ElementsAre("error: WSAEHOSTUNREACH (#10065 in TryToSend failed)"));
  EXPECT_EQ(ws.LastError(), 10065);
  EXPECT_EQ(ws.State(), wsConnected);
  EXPECT_THAT(net.sent(), IsEmpty());
  // The next send flushes both datagrams, in the order they were given.
  Send("second");
  EXPECT_EQ(SentTexts(), (std::vector<std::string>{"first", "second"}));
}

// The socket handle comes back for the next connection; a write notification the endpoint posted
// for the first one must not reach the second.
TEST_F(EndpointTest, NotificationForAnEarlierSocketIsDropped) {
  bool first = true;
  ws.OnSessionConnected = [&](uint16_t) {
    if (std::exchange(first, false)) Send("request");
  };
  Open();
  ws.Close();
  Open();
  loop.runFor(10);
  // The connected handler here logs nothing, so "sent 0" is the second selection's own
  // notification.
  EXPECT_THAT(log, ElementsAre("closed 0", "sent 0"));  // from the second selection only
}

// ---- receiving

TEST_F(EndpointTest, AnswerArrivesAsDataAvailable) {
  // The peer answers 40 ms after the request with text built from it.
  net.peer(kServer) = [](const Datagram& request, PeerReply& reply) {
    reply.send(B("answer to " + std::string(request.bytes.begin(), request.bytes.end())), 40);
  };
  ws.OnSessionConnected = [&](uint16_t) { Send("ask"); };
  Open();
  std::vector<int64_t> times;
  ws.OnDataAvailable = [&](uint16_t) {
    times.push_back(loop.now());
    Note(Take(ws));
  };
  loop.runFor(100);
  EXPECT_THAT(log, ElementsAre("sent 0", "sent 0", "data answer to ask"));
  // The data event ran at virtual time 40, when the answer arrived, not at the send.
  EXPECT_THAT(times, ElementsAre(40));
}

TEST_F(EndpointTest, TwoWaitingDatagramsGiveTwoEventsFromOneNotification) {
  Open();
  loop.runFor(0);
  log.clear();
  // Both datagrams arrive at time 10.
  Arrive("one", 10);
  Arrive("two", 10);
  // The first notification alone fires the handler twice.
  ASSERT_TRUE(loop.runUntil([&] { return !log.empty(); }, 100));
  EXPECT_THAT(log, ElementsAre("data one", "data two"));
}

// The peer answers once at 20 ms and again at 30 ms; each answer raises its own data event.
TEST_F(EndpointTest, PeerAnsweringTwiceGivesTwoEvents) {
  net.peer(kServer) = [](const Datagram&, PeerReply& reply) {
    reply.send(B("once"), 20);
    reply.send(B("twice"), 30);
  };
  Open();
  Send("ask");
  loop.runFor(0);
  log.clear();
  loop.runFor(100);
  EXPECT_THAT(log, ElementsAre("data once", "data twice"));
}

TEST_F(EndpointTest, AnswerFromAnotherPortIsTaken) {
  // A reply from a port other than the one asked is still delivered.
  net.peer(kServer) = [](const Datagram&, PeerReply& reply) { reply.sendFrom(9999, B("hi")); };
  Open();
  Send("ask");
  loop.runFor(10);
  EXPECT_THAT(log, Contains("data hi"));
}

// The handler reads one datagram and then closes. "closed 0" appears inside the handler, before
// "handler done", and "two" is never read.
TEST_F(EndpointTest, CloseInsideDataAvailableEndsTheReceiveLoop) {
  Open();
  loop.runFor(0);
  log.clear();
  ws.OnDataAvailable = [&](uint16_t) {
    Note(Take(ws));
    ws.Close();
    Note("handler done");
  };
  Arrive("one", 10);
  Arrive("two", 10);
  loop.runFor(100);
  EXPECT_THAT(log, ElementsAre("data one", "closed 0", "handler done"));
  EXPECT_EQ(ws.State(), wsClosed);
  EXPECT_EQ(net.openSockets(), 0);
}

// Without a data handler, waiting datagrams are read and thrown away. "one" and "two" must not
// surface when a handler returns, so only "three" is logged.
TEST_F(EndpointTest, WithoutDataHandlerDatagramsAreReadAndDiscarded) {
  Open();
  ws.OnDataAvailable = nullptr;
  Arrive("one", 10);
  Arrive("two", 10);
  loop.runFor(20);
  ws.OnDataAvailable = [&](uint16_t) { Note(Take(ws)); };
  Arrive("three", 30);
  loop.runFor(20);
  EXPECT_THAT(log, Contains("data three"));
  EXPECT_THAT(log, Contains(StartsWith("data")).Times(1));
}

// The exception from the handler ends that receive loop. The endpoint swallows it, so the loop's
// error handler never sees it, and the connection stays up.
TEST_F(EndpointTest, ExceptionFromDataHandlerEndsTheLoopQuietly) {
  std::vector<std::string> loopErrors;
  loop.setErrorHandler([&](const std::exception& e) { loopErrors.push_back(e.what()); });
  Open();
  loop.runFor(0);
  log.clear();
  ws.OnDataAvailable = [&](uint16_t) {
    Note(Take(ws));
    throw std::runtime_error("handler failed");
  };
  Arrive("one", 10);
  Arrive("two", 10);
  ASSERT_TRUE(loop.runUntil([&] { return !log.empty(); }, 100));
  EXPECT_THAT(log, ElementsAre("data one"));  // the loop ended with the exception
  loop.runFor(100);
  // "two" was left waiting and was taken on the next notification.
  EXPECT_THAT(log, ElementsAre("data one", "data two"));  // the next notification took "two"
  EXPECT_THAT(loopErrors, IsEmpty());
  EXPECT_EQ(ws.State(), wsConnected);
}

// Each case arranges what is waiting, then calls Receive once with `size` bytes. A negative result
// must set the listed LastError. `bytes` is what the buffer must begin with: for a datagram too
// long, the first 100 bytes are still copied in.
TEST_F(EndpointTest, ReceiveResults) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    int size;
    int result;
    int lastError;
    std::string bytes;  // what the buffer starts with
  };
  const std::string long120(120, 'x');
  const Case cases[] = {
      {"nothing waits", [] {}, 100, -1, 10035, ""},
      {"fits", [&] { Arrive("hello", loop.now()); }, 100, 5, 0, "hello"},
      {"exactly the size", [&] { Arrive(std::string(100, 'y'), loop.now()); }, 100, 100, 0,
       std::string(100, 'y')},
      {"longer than the buffer", [&] { Arrive("0123456789" + long120, loop.now()); }, 100, -1,
       10040, "0123456789" + long120.substr(0, 90)},
      {"refused by the host", [&] { net.failReceive(kFirstPort, 10054, loop.now()); }, 100, -1,
       10054, ""},
  };
  // The handler below never reads, so each datagram stays waiting until the case's own Receive
  // takes it.
  Open();
  // The handler leaves the datagrams to the test; the receive loop must not spin on them.
  int notified = 0;
  ws.OnDataAvailable = [&](uint16_t) {
    // After ten notifications Close stops a loop that keeps re-notifying for an unread datagram.
    if (++notified > 10) ws.Close();  // a spinning loop shows as a failure, not a hang
  };
  loop.runFor(0);
  log.clear();
  for (const auto& c : cases) {
    c.arrange();
    loop.runFor(0);
    std::string buffer(static_cast<std::size_t>(c.size), '\0');
    const int n = ws.Receive(reinterpret_cast<uint8_t*>(buffer.data()), c.size);
    EXPECT_EQ(n, c.result) << c.name;
    if (n < 0) {
      EXPECT_EQ(ws.LastError(), c.lastError) << c.name;
    }
    EXPECT_EQ(buffer.substr(0, c.bytes.size()), c.bytes) << c.name;
  }
  // Four cases arrange something: an arrival, including the refusal, is announced once even though
  // the handler did not read it.
  EXPECT_EQ(notified, 4);       // each arrival announced once
  // A failed Receive sets LastError only; it raises no error event.
  EXPECT_THAT(log, IsEmpty());  // a failed Receive reports nothing
  EXPECT_EQ(ws.State(), wsConnected);

  ws.Close();
  uint8_t buffer[10];
  // On a closed endpoint Receive fails with the not-a-socket code.
  EXPECT_EQ(ws.Receive(buffer, 10), -1);
  EXPECT_EQ(ws.LastError(), wsa::kNotSocket);
}

// A refused request raises no error and does not close the endpoint. It appears only as the failed
// Receive inside the data event.
TEST_F(EndpointTest, RefusedRequestShowsAsFailedReceiveOnly) {
  net.peer(kServer) = [](const Datagram&, PeerReply& reply) { reply.refuse(5); };
  Open();
  Send("ask");
  loop.runFor(0);
  log.clear();
  loop.runFor(10);
  EXPECT_THAT(log, ElementsAre("receive -1 10054"));
  EXPECT_EQ(ws.State(), wsConnected);
}

// The answer is due at 500. By then the first socket was closed at 100 and the new one is on the
// next port, so nothing is delivered.
TEST_F(EndpointTest, LateAnswerToAClosedEndpointIsLost) {
  net.peer(kServer) = [](const Datagram&, PeerReply& reply) { reply.send(B("late"), 500); };
  Open();
  Send("ask");
  loop.runFor(100);
  ws.Close();
  Open();  // a new socket on the next port
  loop.runFor(1000);
  EXPECT_THAT(net.delivered(), IsEmpty());
  EXPECT_THAT(log, Not(Contains(StartsWith("data"))));
}

// ---- Close and destruction

TEST_F(EndpointTest, CloseWhileClosedDoesNothing) {
  // Close before any opening, and a second Close after one, raise no event and leave the state
  // closed.
  ws.Close();
  Open();
  ws.Close();
  log.clear();
  ws.Close();
  EXPECT_THAT(log, IsEmpty());
  EXPECT_EQ(ws.State(), wsClosed);
}

// After a connection by name, the closed event sees wsClosed. Close then puts back the defaults
// for the protocol and the local port and address.
TEST_F(EndpointTest, CloseReportsInsideTheCallAndRestoresTheDefaults) {
  Open("time.example");
  loop.runFor(0);
  TSocketState stateSeen = wsInvalidState;
  ws.OnSessionClosed = [&](uint16_t e) {
    stateSeen = ws.State();
    Note("closed " + std::to_string(e));
  };
  log.clear();
  ws.Close();
  EXPECT_THAT(log, ElementsAre("closed 0"));
  EXPECT_EQ(stateSeen, wsClosed);
  EXPECT_EQ(ws.State(), wsClosed);
  EXPECT_EQ(net.openSockets(), 0);
  EXPECT_EQ(ws.Proto(), "tcp");
  EXPECT_EQ(ws.LocalPort(), "0");
  EXPECT_EQ(ws.LocalAddr(), "0.0.0.0");
  // The texts stay readable but count as unset.
  EXPECT_EQ(ws.Addr(), "time.example");
  EXPECT_EQ(ws.Port(), "123");
  log.clear();
  // Trace: Port is still "123" but counts as unset, so the first Connect reports no port. Setting
  // it leaves the address unset. Setting that too leaves the default "tcp", which is refused.
  ws.Connect();
  ws.SetPort("123");
  ws.Connect();
  ws.SetAddr("time.example");
  ws.Connect();
  EXPECT_THAT(log, ElementsAre("error: Connect: No Port Specified",
                               "error: Connect: No IP Address Specified",
                               "error: Connect: Only udp is supported"));
}

// Closing would block once. Close selects again and lets the loop run, so notifications may be
// logged meanwhile. Exactly one "closed 0" must come, and last.
TEST_F(EndpointTest, CloseRetriesWhileClosingWouldBlock) {
  Open();
  log.clear();
  net.failNext(FakeNetwork::Call::close, wsa::kWouldBlock);
  ws.Close();  // selects again and lets the loop run: notifications may come meanwhile
  EXPECT_THAT(log, Contains("closed 0").Times(1));
  EXPECT_EQ(log.back(), "closed 0");
  EXPECT_EQ(ws.State(), wsClosed);
  EXPECT_EQ(net.openSockets(), 0);
}

// A failed close is reported and the state stays wsConnected, but the socket is dropped. The next
// Close only resets the state and the defaults, with no closed event.
TEST_F(EndpointTest, CloseThatFailsForgetsTheSocketAndKeepsTheState) {
  Open();
  log.clear();
  net.failNext(FakeNetwork::Call::close, wsa::kInvalidArgument);
  ws.Close();
  EXPECT_THAT(log, ElementsAre("error: WSAEINVAL (#10022 in Disconnect (closesocket))"));
  EXPECT_EQ(ws.State(), wsConnected);
  log.clear();
  ws.Close();  // nothing left to close: just the state and the defaults
  EXPECT_THAT(log, IsEmpty());
  EXPECT_EQ(ws.State(), wsClosed);
  EXPECT_EQ(ws.Proto(), "tcp");
}

// The connected handler sends, so a write notification is still pending when the endpoint is
// destroyed. Destruction closes the socket with no event, and the pending notification reaches
// nobody.
TEST_F(EndpointTest, DestroyingClosesWithoutEvents) {
  auto owned = std::make_unique<TAsyncSocket>(loop, net);
  Wire(*owned);
  owned->SetProto("udp");
  owned->SetAddr("10.0.0.5");
  owned->SetPort("123");
  owned->OnSessionConnected = [&](uint16_t) {
    owned->Send(reinterpret_cast<const uint8_t*>("x"), 1);
  };
  owned->Connect();
  EXPECT_EQ(net.openSockets(), 1);
  log.clear();
  owned.reset();
  EXPECT_THAT(log, IsEmpty());
  EXPECT_EQ(net.openSockets(), 0);
  loop.runFor(100);  // the notifications still on their way find nobody
  EXPECT_THAT(log, IsEmpty());
}

// The handler destroys its own endpoint while the receive loop is running. The loop must stop
// without touching it; "two" is left unread and the socket is closed.
TEST_F(EndpointTest, HandlerMayDestroyTheEndpoint) {
  auto owned = std::make_unique<TAsyncSocket>(loop, net);
  owned->SetProto("udp");
  owned->SetAddr("10.0.0.5");
  owned->SetPort("123");
  owned->OnDataAvailable = [&](uint16_t) { owned.reset(); };
  owned->Connect();
  Arrive("one", 10);
  Arrive("two", 10);
  loop.runFor(100);
  EXPECT_EQ(owned, nullptr);
  EXPECT_EQ(net.openSockets(), 0);
}

}  // namespace
}  // namespace tikla
