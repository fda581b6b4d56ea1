#pragma once

#include <cstdint>

#include "platform/event_loop.h"

namespace tikla {

// The form timer's rules, written once for every loop; a loop's timer only starts and stops the
// platform's countdown.
class FormTimer : public Timer {
 public:
  void setEnabled(bool enabled) final {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (enabled_) {
      startCountdown();
    } else {
      stopCountdown();
    }
  }
  bool enabled() const final { return enabled_; }
  // Setting the interval restarts a running countdown, also when it is the interval it has: that
  // is how a caller postpones the next tick by a whole period.
  void setInterval(uint32_t ms) final {
    interval_ = ms;
    if (enabled_) {
      stopCountdown();
      startCountdown();
    }
  }
  uint32_t interval() const final { return interval_; }

 protected:
  explicit FormTimer(uint32_t intervalMs) : interval_(intervalMs) {}
  // A full period from now; an interval of 0 never ticks.
  virtual void startCountdown() = 0;
  virtual void stopCountdown() = 0;

 private:
  bool enabled_ = false;
  uint32_t interval_;
};

}  // namespace tikla
