// The clock's state at a glance, derived from the sync record.
#include "app/sync_status.h"

#include <algorithm>
#include <cmath>

#include "common/format.h"
#include "ntp/calendar.h"

namespace tikla {
namespace {

// The server as the status names it: its location, or its address when the row has no name.
std::string ShortName(const ServerRef& server) {
  return server.location.empty() ? server.address : server.location;
}

// A local time: the time alone on the day of `nowLocal`, else with the date.
std::string LocalTime(double utc, const StatusClock& clock, const Locale& locale) {
  // Both times are shifted by the same local offset, then compared by calendar day.
  const DateTime t = DateTimeFromCalendar(utc + clock.localMinusUtc);
  const DateTime today = DateTimeFromCalendar(clock.nowUtc + clock.localMinusUtc);
  const std::string time = locale.longTime(t);
  if (t.year == today.year && t.month == today.month && t.day == today.day) return time;
  return locale.shortDate(t) + " " + time;
}

std::string SignedCorrection(double seconds, const Locale& locale) {
  // Under half a millisecond either way it shows as zero, without a sign ("-0.000" reads as a
  // fault).
  std::string text = std::abs(seconds) < 0.0005 ? "0.000 s" : Format("%+.3f s", seconds);
  // Each '.' becomes the locale's separator, so a comma locale shows "-0,012 s".
  std::replace(text.begin(), text.end(), '.', locale.decimalSeparator());
  return text;
}

// The last request that ended, skipping the one under way and those the cycle's stop ended.
const SyncEntry* LastConcluded(const SyncRecord& record) {
  const auto& entries = record.entries();
  // Searched from the newest back, so a request under way shows the previous outcome.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->outcome != SyncOutcome::kOpen && it->outcome != SyncOutcome::kStopped) return &*it;
  }
  return nullptr;
}

}  // namespace

// Cuts to at most `limit` bytes without splitting a UTF-8 character: it steps back over
// continuation bytes (10xxxxxx) to a character's first byte and drops that character too. Example:
// limit 4 with a two-byte letter at bytes 3 and 4 keeps 3 bytes.
std::string CutText(std::string text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

std::optional<double> LastSyncUtc(const SyncRecord& record) {
  const auto& last = record.lastAccepted();
  if (!last) return std::nullopt;
  // By the clock as it is now: the time it was set to when the reply's correction was applied,
  // else when the reply was accepted.
  if (last->setUtc != 0) return last->setUtc;
  if (last->acceptedUtc != 0) return last->acceptedUtc;
  // With neither time recorded, it uses the send time (or the start, if never sent) plus the round
  // trip converted from milliseconds to days.
  const double sent = last->sentUtc != 0 ? last->sentUtc : last->startedUtc;
  return sent + last->roundTripMs / kMsPerDay;
}

double OverdueFromUtc(const SyncRecord& record, const StatusClock& clock) {
  // Before any accepted reply, the wait is counted from the program's start.
  const double since = LastSyncUtc(record).value_or(clock.startUtc);
  // The larger of kOverdueIntervals intervals and kOverdueMinSeconds, then turned into days.
  const double seconds =
      std::max(kOverdueIntervals * static_cast<double>(clock.intervalSeconds), kOverdueMinSeconds);
  return since + seconds / kSecondsPerDay;
}

bool IsOverdue(const SyncRecord& record, const StatusClock& clock) {
  // Reaching the moment exactly already counts as overdue.
  return clock.nowUtc >= OverdueFromUtc(record, clock);
}

SyncStatus DescribeStatus(const SyncRecord& record, const StatusClock& clock, const Locale& locale,
                          const std::string& caption) {
  // States take precedence in this order: stopped, overdue, waiting, then the last concluded
  // outcome.
  SyncStatus s;
  const auto& last = record.lastAccepted();
  const std::optional<double> lastUtc = LastSyncUtc(record);
  std::string lastSync;  // "12:01:07 via Local chrony, +0.002 s"
  // lastUtc has a value whenever last does, since both come from the same accepted entry.
  if (last) {
    lastSync = LocalTime(*lastUtc, clock, locale) + " via " + ShortName(last->server) + ", " +
               SignedCorrection(last->correction, locale);
  }

  const SyncEntry* concluded = LastConcluded(record);
  if (record.isStopped()) {
    s.state = SyncState::kStopped;
    // This one stop reason gets a hint on how to resume; any other is shown as given.
    s.stateText = *record.stopReason() == "no server is checked"
                      ? "Stopped: no server is checked - tick one in the Location list"
                      : "Stopped: " + *record.stopReason();
  } else if (IsOverdue(record, clock)) {
    s.state = SyncState::kOverdue;
    s.stateText =
        "Not synchronised since " + LocalTime(lastUtc.value_or(clock.startUtc), clock, locale);
  } else if (!concluded) {
    s.state = SyncState::kWaiting;
    s.stateText = "Waiting for the first reply";
  } else {
    const std::string name = ShortName(concluded->server);
    switch (concluded->outcome) {
      case SyncOutcome::kTimeout: {
        const int inARow = record.consecutiveFailures(concluded->server.label());
        s.state = SyncState::kNoReply;
        s.stateText = "No reply from " + name +
                      (inARow > 1 ? Format(" (%d time-outs in a row)", inARow) : std::string());
        break;
      }
      case SyncOutcome::kRefused:
        s.state = SyncState::kRefused;
        s.stateText = "Refused by " + concluded->reason + ": " + name;
        break;
      case SyncOutcome::kNetworkError:
        s.state = SyncState::kNetworkError;
        s.stateText = "Cannot send to " + name +
                      (concluded->reason.empty() ? std::string() : ": " + concluded->reason);
        break;
      // Only accepted entries reach here, as open and stopped ones were skipped; their
      // correction's fate picks the state.
      default:
        switch (concluded->correctionFate) {
          case CorrectionFate::kSetFailed:
            s.state = SyncState::kSetFailed;
            s.stateText = "The clock could not be set";
            break;
          case CorrectionFate::kAwaitingConfirmation:
            s.state = SyncState::kUnconfirmed;
            s.stateText = "Asking another server to confirm a large correction";
            break;
          case CorrectionFate::kNotConfirmed:
            s.state = SyncState::kUnconfirmed;
            s.stateText = "A large correction was not confirmed: the clock was not set";
            break;
          // Applied, pending, below-minimum, not-set, confirmed and discarded corrections all read
          // as in sync.
          default:
            s.state = SyncState::kInSync;
            s.stateText = "In sync";
            break;
        }
        break;
    }
  }
  s.icon = s.state == SyncState::kInSync ? StatusIcon::kInSync
           : s.state == SyncState::kOverdue || s.state == SyncState::kStopped
               ? StatusIcon::kOverdueOrStopped
               : StatusIcon::kWaitingOrFailed;

  s.lastSyncText = last ? "Last sync: " + lastSync : "Last sync: none yet";
  // A stopped record shows no next request, whatever time is stored.
  if (record.isStopped() || !record.nextRequestUtc()) {
    s.nextText = "Next request: none";
  } else {
    s.nextText = "Next request: " + LocalTime(*record.nextRequestUtc(), clock, locale);
  }

  // Only the caption's first line is used; with no line break, the whole caption is kept.
  const std::string title = caption.substr(0, caption.find_first_of("\r\n"));
  std::string hint = title + "\n" + s.stateText;
  // When in sync, the last sync follows on the same line; otherwise it goes on a labelled line of
  // its own.
  if (last) hint += (s.state == SyncState::kInSync ? " - " : "\nLast sync: ") + lastSync;
  // Cut to the tooltip's limit on a character boundary.
  s.tooltip = CutText(hint, kMaxTooltip);
  return s;
}

}  // namespace tikla
