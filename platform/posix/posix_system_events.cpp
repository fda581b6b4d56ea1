/*
 * Reports two system events, a resume from sleep and a network change, through the handler given
 * to watch. A repeating timer compares the gap between the boot-time and monotonic clocks with the
 * last reading. A netlink route socket watched by the poll loop is drained whenever it is
 * readable, and its messages are scanned for new addresses or link changes. Watching with an empty
 * handler, as the destructor does, drops the timer and closes the socket.
 */
#include "platform/posix/posix_system_events.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace tikla {
namespace {

int64_t clockMs(clockid_t clock) {
  timespec ts{};
  ::clock_gettime(clock, &ts);
  // Nanoseconds are truncated to whole milliseconds.
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A route socket that hears of links and of IPv4 and IPv6 addresses; -1 when there is none.
int openNetlink() {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return -1;
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

PosixSystemEvents::PosixSystemEvents(PollLoop& loop) : loop_(loop), slept_(sleptMs()) {}

PosixSystemEvents::~PosixSystemEvents() {
  watch(nullptr);
}

void PosixSystemEvents::watch(Handler handler) {
  handler_ = std::move(handler);
  if (!handler_) {
    timer_.reset();
    if (netlink_ >= 0) {
      loop_.unwatchFd(netlink_);
      ::close(netlink_);
      netlink_ = -1;
    }
    return;
  }
  // Resets the baseline so that time slept before watching began does not count as a resume.
  slept_ = sleptMs();
  // The timer and socket are created only once; calling watch again with another handler just
  // swaps the handler, and retries a netlink socket that failed to open.
  if (!timer_) timer_ = loop_.createTimer(kCheckMs, true, [this] { check(); });
  if (netlink_ < 0) {
    netlink_ = openNetlink();
    if (netlink_ >= 0) loop_.watchFd(netlink_, POLLIN, [this](short) { readNetlink(); });
  }
}

int64_t PosixSystemEvents::sleptMs() {
  return clockMs(CLOCK_BOOTTIME) - clockMs(CLOCK_MONOTONIC);
}

bool PosixSystemEvents::announcesNetworkChange(const uint8_t* bytes, std::size_t length) {
  bool change = false;
  std::size_t offset = 0;
  while (offset + sizeof(nlmsghdr) <= length) {
    nlmsghdr header;
    std::memcpy(&header, bytes + offset, sizeof header);
    // A length shorter than a header or running past the buffer stops the scan; changes seen in
    // earlier messages still count.
    if (header.nlmsg_len < sizeof header || header.nlmsg_len > length - offset) break;
    if (header.nlmsg_type == RTM_NEWADDR || header.nlmsg_type == RTM_NEWLINK) change = true;
    // NLMSG_ALIGN rounds each message up to the netlink alignment before the next header.
    offset += NLMSG_ALIGN(header.nlmsg_len);
  }
  return change;
}

void PosixSystemEvents::check() {
  const int64_t slept = sleptMs();
  // For example, a gap of 1000 ms at the last check and 4000 ms now grew by 3000, more than
  // kSleepGapMs, so this counts as a resume.
  const bool resumed = slept - slept_ > kSleepGapMs;
  slept_ = slept;
  if (resumed) fire(SystemEvent::kResumed);
}

// Reads every waiting message; one event for the lot.
void PosixSystemEvents::readNetlink() {
  bool change = false;
  alignas(nlmsghdr) uint8_t buffer[16384];
  for (;;) {
    const ssize_t n = ::recv(netlink_, buffer, sizeof buffer, MSG_DONTWAIT);
    // More news than the socket could hold: something changed.
    if (n < 0 && errno == ENOBUFS) {
      change = true;
      // The overflow lost messages but not the socket, so reading goes on.
      continue;
    }
    if (n <= 0) break;
    if (announcesNetworkChange(buffer, static_cast<std::size_t>(n))) change = true;
  }
  if (change) fire(SystemEvent::kNetworkChanged);
}

void PosixSystemEvents::fire(SystemEvent event) {
  if (!handler_) return;
  // The copy keeps the callable alive if the handler calls watch and replaces or clears handler_
  // while it runs.
  auto handler = handler_;
  handler(event);
}

}  // namespace tikla
