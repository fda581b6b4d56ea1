// When the tray tells the operator that sync became overdue, and that it recovered.
#include "app/sync_notices.h"

namespace tikla {

std::optional<Notice> SyncNotices::follow(const SyncStatus& status,
                                          std::optional<double> lastSyncUtc, bool enabled) {
  std::optional<Notice> notice;
  const auto make = [&](const std::string& title, bool warning) {
    if (!enabled) return;
    notice =
        Notice{CutText(title, kMaxNoticeTitle),
               CutText(status.stateText + "\n" + status.lastSyncText, kMaxNoticeText), warning};
  };
  if (status.state == SyncState::kOverdue) {
    if (!overdue_) {
      overdue_ = true;
      lastSyncWhenOverdue_ = lastSyncUtc;
      make("Tikla: the clock is not synchronised", true);
    }
  } else if (overdue_ && lastSyncUtc != lastSyncWhenOverdue_) {
    overdue_ = false;
    make(status.state == SyncState::kInSync ? "Tikla: the clock is in sync again"
                                            : "Tikla: a server answers again",
         false);
  } else if (overdue_ && status.state != SyncState::kStopped) {
    overdue_ = false;  // no longer overdue with no new reply: the interval grew
  }
  return notice;
}

}  // namespace tikla
