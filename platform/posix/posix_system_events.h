#pragma once

#include <cstdint>
#include <memory>

#include "platform/event_loop.h"
#include "platform/posix/poll_loop.h"
#include "platform/system_events.h"

namespace tikla {

// Linux: a resume shows as CLOCK_BOOTTIME running ahead of CLOCK_MONOTONIC (the monotonic clock
// stands still during sleep), checked every few seconds; a network change as an address or link
// message on a netlink route socket watched by the poll loop.
class PosixSystemEvents final : public SystemEvents {
 public:
  // A gap between the two clocks that grows by more than this was a sleep.
  static constexpr int64_t kSleepGapMs = 2000;
  static constexpr uint32_t kCheckMs = 5000;

  explicit PosixSystemEvents(PollLoop& loop);
  ~PosixSystemEvents() override;
  PosixSystemEvents(const PosixSystemEvents&) = delete;
  PosixSystemEvents& operator=(const PosixSystemEvents&) = delete;

  void watch(Handler handler) override;

  // Whether the netlink socket could be opened (without it, only resumes are seen).
  bool watchesNetwork() const { return netlink_ >= 0; }
  // How much longer CLOCK_BOOTTIME has run than CLOCK_MONOTONIC, in milliseconds.
  static int64_t sleptMs();
  // Whether the netlink messages in `bytes` announce a new address or a link's change.
  static bool announcesNetworkChange(const uint8_t* bytes, std::size_t length);

 private:
  void check();
  void readNetlink();
  void fire(SystemEvent event);

  PollLoop& loop_;
  Handler handler_;
  int netlink_ = -1;
  int64_t slept_ = 0;
  std::unique_ptr<Timer> timer_;
};

}  // namespace tikla
