#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/event_loop.h"
#include "platform/system_events.h"

namespace tikla {

// Turns the system's news (a resume from sleep, a network change) into one fresh request a few
// seconds later: a resume gives the network a moment to come back, and a burst of notifications
// becomes one request. A resume that comes while a network change waits takes its place, with
// the resume's longer moment.
class ResyncScheduler {
 public:
  static constexpr uint32_t kAfterResumeMs = 5000;
  static constexpr uint32_t kAfterNetworkChangeMs = 2000;

  // `resync` runs from the loop, once per burst, with the reason.
  ResyncScheduler(EventLoop& loop, std::function<void(SystemEvent why)> resync);

  void Notify(SystemEvent event);
  bool Pending() const { return pending_.has_value(); }

 private:
  void Due();

  std::function<void(SystemEvent)> resync_;
  std::unique_ptr<Timer> timer_;
  std::optional<SystemEvent> pending_;
};

}  // namespace tikla
