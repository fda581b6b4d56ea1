#pragma once

#include "platform/fake/virtual_loop.h"
#include "platform/system_events.h"

namespace tikla {

// System events of simulations: the test says when the machine wakes or its network changes.
class FakeSystemEvents final : public SystemEvents {
 public:
  explicit FakeSystemEvents(VirtualLoop& loop) : loop_(loop) {}

  void watch(Handler handler) override { handler_ = std::move(handler); }

  // The event reaches the handler from the loop at virtual time `atMs` (now, if in the past).
  void fireAt(int64_t atMs, SystemEvent event) {
    loop_.schedule(atMs, [this, event] {
      if (handler_) {
        auto handler = handler_;
        handler(event);
      }
    });
  }
  bool watched() const { return static_cast<bool>(handler_); }

 private:
  VirtualLoop& loop_;
  Handler handler_;
};

}  // namespace tikla
