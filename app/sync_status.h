#pragma once

#include <optional>
#include <string>

#include "app/sync_record.h"
#include "platform/locale.h"

namespace tikla {

// The clock's state at a glance, as the status bar and the tray show it. It follows the sync
// record alone, never the log's text.
enum class SyncState {
  kWaiting,       // nothing concluded yet since the start
  kInSync,        // the last concluded request was accepted
  kNoReply,       // the last request timed out
  kRefused,       // the last reply failed a check
  kNetworkError,  // the last request could not be sent
  kSetFailed,     // the last reply was accepted but the clock refused to be set
  kUnconfirmed,   // a large correction waits for, or did not get, a second server's agreement
  kOverdue,       // no accepted reply for too long
  kStopped,       // the cycle stopped: nothing is asked any more
};

// Which mark the tray icon and the status bar show.
enum class StatusIcon { kInSync, kWaitingOrFailed, kOverdueOrStopped };

// What the state is judged at: times are UTC calendar days, as the record keeps them.
struct StatusClock {
  double startUtc = 0;       // when the program started: overdue counts from here before a reply
  double nowUtc = 0;         //
  double localMinusUtc = 0;  // days to add to a UTC time for the local time shown
  int intervalSeconds = 0;   // the request interval
};

struct SyncStatus {
  SyncState state = SyncState::kWaiting;
  StatusIcon icon = StatusIcon::kWaitingOrFailed;
  std::string stateText;     // the status bar's first part
  std::string lastSyncText;  // its second part: the last accepted sync, or that there was none
  std::string nextText;      // its third part: the next request's time, or none
  std::string tooltip;       // the tray icon's hint, at most kMaxTooltip bytes
};

inline constexpr size_t kMaxTooltip = 127;
// No accepted reply for this many intervals, and at least kOverdueMinSeconds, is overdue.
inline constexpr int kOverdueIntervals = 3;
inline constexpr double kOverdueMinSeconds = 3600;

// When the last accepted reply came (UTC calendar days), if any.
std::optional<double> LastSyncUtc(const SyncRecord& record);
// The instant from which sync is overdue: three intervals (at least an hour) after the last
// accepted reply, or after the start when there was none.
double OverdueFromUtc(const SyncRecord& record, const StatusClock& clock);
bool IsOverdue(const SyncRecord& record, const StatusClock& clock);

// `text` cut to at most `limit` bytes, never inside a UTF-8 sequence.
std::string CutText(std::string text, size_t limit);

// The state and its texts. `caption` is the window's caption; its first line opens the tooltip.
SyncStatus DescribeStatus(const SyncRecord& record, const StatusClock& clock, const Locale& locale,
                          const std::string& caption);

}  // namespace tikla
