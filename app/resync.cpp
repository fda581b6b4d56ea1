#include "app/resync.h"

#include <utility>

namespace tikla {

ResyncScheduler::ResyncScheduler(EventLoop& loop, std::function<void(SystemEvent)> resync)
    : resync_(std::move(resync)), timer_(loop.createTimer(0, false, [this] { Due(); })) {}

void ResyncScheduler::Notify(SystemEvent event) {
  // Later news of the same burst changes nothing: the request stays within a few seconds.
  if (pending_ && (*pending_ == SystemEvent::kResumed || event != SystemEvent::kResumed)) return;
  pending_ = event;
  timer_->setEnabled(false);
  timer_->setInterval(event == SystemEvent::kResumed ? kAfterResumeMs : kAfterNetworkChangeMs);
  timer_->setEnabled(true);
}

void ResyncScheduler::Due() {
  timer_->setEnabled(false);
  if (!pending_) return;
  const SystemEvent why = *pending_;
  pending_.reset();
  resync_(why);
}

}  // namespace tikla
