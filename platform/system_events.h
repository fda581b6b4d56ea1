#pragma once

#include <functional>

namespace tikla {

// What the system tells about the machine between requests: it has woken from sleep, or a
// network has come up or changed. Bursts are normal (one change brings several notifications);
// the receiver coalesces them.
enum class SystemEvent { kResumed, kNetworkChanged };

class SystemEvents {
 public:
  using Handler = std::function<void(SystemEvent event)>;

  virtual ~SystemEvents() = default;

  // From now on calls `handler` from the event loop for every event; an empty handler stops the
  // watching.
  virtual void watch(Handler handler) = 0;
};

}  // namespace tikla
