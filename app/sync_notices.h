#pragma once

#include <optional>
#include <string>

#include "app/sync_status.h"

namespace tikla {

// A notification shown beside the tray icon.
struct Notice {
  std::string title;  // at most kMaxNoticeTitle bytes
  std::string text;   // at most kMaxNoticeText bytes
  bool warning = false;
};

inline constexpr size_t kMaxNoticeTitle = 63;
inline constexpr size_t kMaxNoticeText = 255;

// Decides when the operator is told, once, that sync became overdue, and once that it recovered:
// a reply accepted after the overdue notice. Sync that stops being overdue any other way (a
// longer interval) ends it without a word; a stop in between changes nothing.
class SyncNotices {
 public:
  // Follows each new status. `lastSyncUtc` is LastSyncUtc of the record; `enabled` is the
  // NOTIFY setting: when off, the states are still followed but nothing is shown.
  std::optional<Notice> follow(const SyncStatus& status, std::optional<double> lastSyncUtc,
                               bool enabled);

 private:
  bool overdue_ = false;
  std::optional<double> lastSyncWhenOverdue_;
};

}  // namespace tikla
