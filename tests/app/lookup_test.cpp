// Servers given by name (looked up while the cycle goes on), names with several addresses, and
// IPv6, on virtual time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ini/ini_file.h"
#include "tests/app/simulation.h"

namespace tikla::sim {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr const char* kShowAll = "[GENERAL]\r\nSHOW=1\r\nINTERVAL=10\r\n";

std::vector<uint32_t> Destinations(const Simulation& sim) {
  std::vector<uint32_t> to;
  for (const Datagram& d : sim.requests()) to.push_back(d.to.address);
  return to;
}

class LookupTest : public ::testing::Test {
 protected:
  Simulation sim;
};

// The lookup runs while the window goes on; when it is not done by the request's time-out, the
// time-out counts as usual and the next server is asked. Its late answer opens nothing.
TEST_F(LookupTest, ALookupStillRunningAtTheTimeOutCountsAsATimeOut) {
  sim.settings(kShowAll);
  sim.setRows({{"A", "slow.example", true}, {"B", "10.0.0.6", true}});
  sim.net.addHost("slow.example", ip("10.0.0.5"));
  sim.net.setLookupDelay("slow.example", 8000);
  sim.serve("10.0.0.5");
  sim.serve("10.0.0.6");
  sim.start();
  EXPECT_TRUE(sim.logHas("**Connect to  A[slow.example]"));
  EXPECT_EQ(sim.form->wsNTP().State(), wsConnecting);

  sim.run(2900);
  EXPECT_FALSE(sim.logHas("Timeout A[slow.example]"));
  EXPECT_TRUE(sim.runUntilLine("T5=", 300));
  EXPECT_TRUE(sim.logHas("Timeout A[slow.example]"));
  EXPECT_EQ(sim.form->TimeoutCount, 0);  // B answered
  sim.run(11000);  // the lookup's answer came meanwhile, and B was asked again at its interval
  EXPECT_THAT(Destinations(sim), ElementsAre(ip("10.0.0.6"), ip("10.0.0.6")));
  EXPECT_THAT(sim.errors, IsEmpty());
}

TEST_F(LookupTest, AFailedLookupIsANetworkErrorFromTheLoop) {
  sim.settings(kShowAll);
  sim.setRows({{"A", "nowhere.example", true}, {"B", "10.0.0.6", true}});
  sim.net.setLookupDelay("nowhere.example", 700);
  sim.serve("10.0.0.6");
  sim.start();
  sim.run(600);
  EXPECT_FALSE(sim.logHas("Network error A[nowhere.example]"));
  EXPECT_EQ(sim.form->FailCount, 0);
  sim.run(200);
  EXPECT_TRUE(sim.logHas("Network error A[nowhere.example]"));
  EXPECT_EQ(sim.form->FailCount, 1);
  EXPECT_TRUE(sim.runUntilLine("T5=", 3000));
  EXPECT_TRUE(sim.logHas("Timeout A[nowhere.example]"));
}

// The operator unchecks the only server while its name is looked up: the stop drops the lookup,
// so that its answer does not send a request to an unchecked server, and the fatal stop follows.
TEST_F(LookupTest, TheStopDropsALookupInProgress) {
  sim.settings(kShowAll);
  sim.setRows({{"A", "late.example", true}});
  sim.net.addHost("late.example", ip("10.0.0.5"));
  sim.net.setLookupDelay("late.example", 4000);
  sim.serve("10.0.0.5");
  sim.start();
  sim.run(100);
  sim.w.clbLocation.toggleCheck(0);
  sim.run(7000);
  EXPECT_THAT(sim.requests(), IsEmpty());
  EXPECT_EQ(sim.countLines("**NO MORE REQUESTS**"), 1);
  EXPECT_EQ(sim.form->wsNTP().State(), wsClosed);
}

// A name with a dead and a live address: the request after the dead one's time-out goes to the
// live one, which is kept for the requests after it.
TEST_F(LookupTest, ANameWithADeadAddressMovesToTheNextAndKeepsIt) {
  sim.settings(kShowAll);
  sim.setRows({{"Pool", "pool.example", true}});
  sim.net.addHost("pool.example", {{ip("10.0.1.1"), 0}, {ip("10.0.1.2"), 0}});
  sim.serve("10.0.1.2");
  sim.start();
  sim.run(25000 + 3050);  // the time-out of the only server makes the next round wait 3 s
  EXPECT_THAT(Destinations(sim),
              ElementsAre(ip("10.0.1.1"), ip("10.0.1.2"), ip("10.0.1.2"), ip("10.0.1.2")));
  EXPECT_EQ(sim.countLines("Address 10.0.1.1 Pool[pool.example]"), 1);
  EXPECT_EQ(sim.countLines("Address 10.0.1.2 Pool[pool.example]"), 3);
  EXPECT_EQ(sim.countLines("Timeout Pool[pool.example]"), 1);
  EXPECT_EQ(sim.countLines("T5="), 3);
  // The line follows the request's own line.
  const auto log = sim.log();
  const auto request = std::find(log.begin(), log.end(), "Request 1 Pool[pool.example]");
  ASSERT_NE(request, log.end());
  ASSERT_NE(request + 1, log.end());
  EXPECT_EQ(*(request + 1), "Address 10.0.1.1 Pool[pool.example]");
}

TEST_F(LookupTest, AServerGivenAsNumbersHasNoAddressLine) {
  sim.settings(kShowAll);
  sim.setRows({{"A", "10.0.0.5", true}});
  sim.serve("10.0.0.5");
  sim.start();
  sim.run(100);
  EXPECT_EQ(sim.countLines("Request 1 A[10.0.0.5]"), 1);
  EXPECT_EQ(sim.countLines("Address "), 0);
}

struct Ipv6Case {
  const char* typed;
  const char* server;
  const char* addressLine;  // nullptr: none (the server was given as numbers)
};

// IPv6 written as numbers (with or without brackets) and a name with only an IPv6 address; the
// list stores the entry as it was typed.
TEST(LookupIpv6Test, Ipv6ServersAreAskedAndStoredAsTyped) {
  const Ipv6Case cases[] = {
      {"2001:db8::5", "2001:db8::5", nullptr},
      {"[2001:db8::5]", "2001:db8::5", nullptr},
      {"v6only.example", "2001:db8::7", "Address 2001:db8::7 V6[v6only.example]"},
  };
  for (const auto& c : cases) {
    Simulation sim;
    sim.settings(kShowAll);
    sim.setRows({{"V6", c.typed, true}});
    sim.net.addHost("v6only.example", {ip6("2001:db8::7")});
    sim.serve(c.server);
    sim.start();
    sim.run(500);
    ASSERT_EQ(sim.requests().size(), 1u) << c.typed;
    EXPECT_EQ(sim.requests()[0].to, ip6(c.server, 123)) << c.typed;
    EXPECT_EQ(sim.countLines("T5="), 1) << c.typed;
    EXPECT_EQ(sim.countLines("Address "), c.addressLine ? 1 : 0) << c.typed;
    if (c.addressLine) {
      EXPECT_TRUE(sim.logHas(c.addressLine)) << c.typed;
    }

    sim.form->SaveServers();
    const IniFile ini(sim.files.read(sim.files.settingsPath()));
    EXPECT_EQ(ini.read("SERVER", "SE00"), c.typed);
  }
}

}  // namespace
}  // namespace tikla::sim
