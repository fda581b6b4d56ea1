/*
 * Table-driven tests for the text parsers of dotted IPv4, IPv6 and numeric hosts, and for
 * ResolveProto, ResolvePort and ResolveHost, which run against a FakeNetwork. The fake's
 * hostLookups log shows which inputs were parsed locally and which went to the name service. Each
 * parsed IPv6 address is formatted in its shortest form and parsed again, so both directions are
 * checked.
 */
#include "net/resolver.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_network.h"

namespace tikla {
namespace {

struct DottedCase {
  const char* text;
  // nullopt means the text must be rejected.
  std::optional<uint32_t> address;
};

TEST(ParseDottedIpv4, TakesOnlyFourDecimalGroupsBelow256) {
  const DottedCase cases[] = {
      {"10.0.0.5", 0x0A000005},
      {"  192.168.1.254\t", 0xC0A801FE},  // blanks around are allowed
      {"255.255.255.255", 0xFFFFFFFF},
      {"0.0.0.0", 0},
      {"010.001.0.9", 0x0A010009},  // leading zeros are decimal, not octal
      {"0000000001.2.3.4", 0x01020304},
      {"256.1.1.1", std::nullopt},
      {"1.2.3.999999999999", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {"1..3.4", std::nullopt},
      {".1.2.3", std::nullopt},
      {"1.2.3.", std::nullopt},
      {"1.2.3.4x", std::nullopt},
      {"1.2. 3.4", std::nullopt},
      {"+1.2.3.4", std::nullopt},
      {"::1", std::nullopt},
      {"time.example", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDottedIpv4(c.text), c.address) << c.text;
}

// The loop is declared before net because net is built on it.
class ResolverTest : public ::testing::Test {
 protected:
  VirtualLoop loop;
  FakeNetwork net{loop};
};

struct ProtoCase {
  const char* text;
  int number;
  SocketType type;
  // An empty string means success is expected; otherwise it is the exact message.
  const char* error;
};

TEST_F(ResolverTest, Protocols) {
  // In these cases the type follows the number: 6 gives stream, 17 gives datagram, and the other
  // numbers give raw. A numeric text too large is clamped to 2147483647.
  const ProtoCase cases[] = {
      {"tcp", 6, kStreamSocket, ""},
      {"udp", 17, kDatagramSocket, ""},
      {"UDP", 17, kDatagramSocket, ""},
      {"raw", 255, kRawSocket, ""},
      {"17", 17, kDatagramSocket, ""},
      {"6abc", 6, kStreamSocket, ""},  // only the leading digits count
      {"99999999999999", 2147483647, kRawSocket, ""},
      {"icmp", 1, kRawSocket, ""},  // from the protocol database
      {"", 0, kRawSocket, "Winsock Resolve Proto: Invalid Protocol."},
      {"nosuch", 0, kRawSocket,
       "Winsock Resolve Proto: Cannot convert protocol 'nosuch' - WSANO_DATA (#11004)"},
  };
  for (const auto& c : cases) {
    const auto r = ResolveProto(net, c.text);
    EXPECT_EQ(r.error, c.error) << c.text;
    // The value is only meaningful when ok().
    if (!r.ok()) continue;
    EXPECT_EQ(r.value.number, c.number) << c.text;
    EXPECT_EQ(r.value.type, c.type) << c.text;
  }
}

struct PortCase {
  const char* text;
  const char* proto;
  uint16_t port;
  const char* error;
};

TEST_F(ResolverTest, Ports) {
  // "123abc" keeps its leading digits. " 123" does not start with a digit, so it is looked up as a
  // service name and fails. A name needs a protocol, while a number does not.
  const PortCase cases[] = {
      {"123", "udp", 123, ""},
      {"0", "udp", 0, ""},
      {"65535", "udp", 65535, ""},
      {"123abc", "udp", 123, ""},
      {"123", "", 123, ""},  // a number needs no protocol
      {"ntp", "udp", 123, ""},
      {"65536", "udp", 0, "Winsock Resolve Port: Invalid Port."},  // would wrap to port 0
      {"99999999999", "udp", 0, "Winsock Resolve Port: Invalid Port."},
      {"", "udp", 0, "Winsock Resolve Port: Invalid Port."},
      {"ntp", "", 0, "Winsock Resolve Port: Invalid Proto."},
      {"nosuch", "udp", 0,
       "Winsock Resolve Port: Cannot convert port 'nosuch' - WSANO_DATA (#11004)"},
      {" 123", "udp", 0, "Winsock Resolve Port: Cannot convert port ' 123' - WSANO_DATA (#11004)"},
  };
  for (const auto& c : cases) {
    const auto r = ResolvePort(net, c.text, c.proto);
    EXPECT_EQ(r.error, c.error) << c.text;
    if (r.ok()) {
      EXPECT_EQ(r.value, c.port) << c.text;
    }
  }
}

TEST_F(ResolverTest, HostsLookUpOnlyWhatIsNotNumbers) {
  // The host's first listed address is IPv6.
  net.addHost("time.example", {ip6("2001:db8::7"), {ip("10.0.0.5"), 0}});
  net.failHost("flaky.example", 11002);

  auto r = ResolveHost(net, "10.1.2.3");
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.value, (SocketAddress{ip("10.1.2.3"), 0}));
  // A bracketed IPv6 literal is parsed locally, without a lookup.
  r = ResolveHost(net, "[2001:db8::9]");
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.value, ip6("2001:db8::9"));
  r = ResolveHost(net, "time.example");  // the first address the system gives
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.value, ip6("2001:db8::7"));

  r = ResolveHost(net, "nowhere.example");
  EXPECT_EQ(r.error,
            "Winsock Resolve Host: Cannot convert host address 'nowhere.example' - "
            "WSAHOST_NOT_FOUND (#11001)");
  // The numeric code is returned alongside the message.
  EXPECT_EQ(r.code, 11001);
  r = ResolveHost(net, "flaky.example");
  EXPECT_EQ(r.error,
            "Winsock Resolve Host: Cannot convert host address 'flaky.example' - WSATRY_AGAIN "
            "(#11002)");
  // A zone makes it a name.
  r = ResolveHost(net, "fe80::1%eth0");
  EXPECT_EQ(r.code, 11001);

  // The two numeric inputs are missing from the log because they never reached the name service.
  EXPECT_EQ(net.hostLookups(), (std::vector<std::string>{"time.example", "nowhere.example",
                                                         "flaky.example", "fe80::1%eth0"}));
}

struct Ipv6Case {
  const char* text;
  const char* shortest;  // nullptr: not an IPv6 address
};

// Parsed, then written in the shortest form: the pair checks both directions.
TEST(ParseIpv6, WrittenFormsAndTheirShortestForm) {
  // Compression picks the longest zero run: 2001 db8 0 1 0 0 0 1 has a one-group run at position 2
  // and a three-group run at 4 to 6, so the latter becomes "::". The last dotted part gives 192.0
  // = c000 and 2.128 = 0x0280, written 280.
  const Ipv6Case cases[] = {
      {"2001:db8::1", "2001:db8::1"},
      {"[2001:db8::1]", "2001:db8::1"},
      {" [::1] ", "::1"},
      {"::1", "::1"},
      {"::", "::"},
      {"1::", "1::"},
      {"2001:DB8:0:0:0:0:0:1", "2001:db8::1"},
      {"2001:0db8:0000:0001:0000:0000:0000:0001", "2001:db8:0:1::1"},  // the longer zero run
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},                   // equal runs: the first
      {"2001:db8:1:1:1:1:0:1", "2001:db8:1:1:1:1:0:1"},                // one zero stays a 0
      {"::ffff:192.0.2.128", "::ffff:c000:280"},
      {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
      {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0"},
      {"1:2:3:4:5:6:7:8:9", nullptr},
      {"1::2:3:4:5:6:7:8", nullptr},  // "::" must stand for at least one group
      {"1:2:3:4:5:6:7", nullptr},
      {"1::2::3", nullptr},
      {":1::2", nullptr},
      {"1::2:", nullptr},
      {":::", nullptr},
      {"12345::1", nullptr},
      {"g::1", nullptr},
      {"[::1", nullptr},
      {"::1]", nullptr},
      {"[ ::1]", nullptr},
      {"fe80::1%eth0", nullptr},
      {"::1.2.3", nullptr},
      {"1.2.3.4", nullptr},  // IPv4 is not IPv6
      {"1:2:3:4:5:6:7:1.2.3.4", nullptr},
      {"time.example", nullptr},
      {"", nullptr},
      {"[]", nullptr},
      {":", nullptr},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseIpv6(c.text);
    // ASSERT ends the test on a mismatch, so the dereference below only runs on a parsed value.
    ASSERT_EQ(parsed.has_value(), c.shortest != nullptr) << c.text;
    if (!parsed) continue;
    SocketAddress address;
    address.family = kIpv6;
    address.address6 = *parsed;
    EXPECT_EQ(FormatAddress(address), c.shortest) << c.text;
    // Reparsing the shortest form must give the same 16 bytes.
    EXPECT_EQ(ParseIpv6(FormatAddress(address)), parsed) << c.text;
  }
}

TEST(ParseNumericHost, EitherFamily) {
  // Blanks around the text are allowed, and the port is always 0.
  EXPECT_EQ(ParseNumericHost(" 10.0.0.5 "), (SocketAddress{ip("10.0.0.5"), 0}));
  EXPECT_EQ(ParseNumericHost("[2001:db8::5]"), ip6("2001:db8::5"));
  EXPECT_FALSE(ParseNumericHost("time.example"));
  // FormatAddress writes only the address; the port 123 does not appear.
  EXPECT_EQ(FormatAddress({ip("192.168.1.254"), 123}), "192.168.1.254");
}

}  // namespace
}  // namespace tikla
