// The Linux system events: the netlink messages that count as a network change, and the clocks
// that show a sleep.
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/posix/posix_system_events.h"

namespace tikla {
namespace {

// Netlink messages of these types, one after the other, each with `payload` bytes after its
// header.
std::vector<uint8_t> Messages(const std::vector<uint16_t>& types, std::size_t payload = 16) {
  std::vector<uint8_t> bytes;
  for (uint16_t type : types) {
    nlmsghdr header{};
    header.nlmsg_len = static_cast<uint32_t>(NLMSG_LENGTH(payload));
    header.nlmsg_type = type;
    const std::size_t at = bytes.size();
    bytes.resize(at + NLMSG_ALIGN(header.nlmsg_len));
    std::memcpy(bytes.data() + at, &header, sizeof header);
  }
  return bytes;
}

struct NetlinkCase {
  const char* name;
  std::vector<uint8_t> bytes;
  bool change;
};

TEST(PosixSystemEventsTest, NewAddressesAndLinksAreANetworkChange) {
  std::vector<uint8_t> cut = Messages({RTM_NEWADDR});
  cut.resize(cut.size() - 4);  // a message longer than what was read
  const NetlinkCase cases[] = {
      {"NewAddress", Messages({RTM_NEWADDR}), true},
      {"NewLink", Messages({RTM_NEWLINK}), true},
      {"Gone", Messages({RTM_DELADDR, RTM_DELLINK}), false},
      {"RouteOnly", Messages({RTM_NEWROUTE}), false},
      {"AfterOthers", Messages({RTM_DELADDR, RTM_NEWROUTE, RTM_NEWADDR}), true},
      {"Truncated", cut, false},
      {"Empty", {}, false},
      {"Garbage", std::vector<uint8_t>(7, 0xFF), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PosixSystemEvents::announcesNetworkChange(c.bytes.data(), c.bytes.size()), c.change)
        << c.name;
  }
}

TEST(PosixSystemEventsTest, WatchingOpensTheRouteSocketAndStopsCleanly) {
  PollLoop loop;
  PosixSystemEvents events(loop);
  EXPECT_GE(PosixSystemEvents::sleptMs(), 0);
  events.watch([](SystemEvent) {});
  EXPECT_TRUE(events.watchesNetwork());
  events.watch(nullptr);
  EXPECT_FALSE(events.watchesNetwork());
}

}  // namespace
}  // namespace tikla
