// The clock's state at a glance: the status follows the sync record, and sync that is overdue is
// reported once.
#include <algorithm>
#include <cmath>

#include "app/form_texts.h"
#include "app/main_form.h"
#include "common/format.h"
#include "ntp/calendar.h"

namespace tikla {
namespace {
// Windows' "A required privilege is not held by the client."
constexpr int kPrivilegeNotHeld = 1314;
}  // namespace

StatusClock TfoMain::StatusNow() const {
  const double utc = UtcNow();
  return {startedUtc_, utc, CalendarFromDateTime(s_.clock.localNow()) - utc, IntervalSeconds()};
}

void TfoMain::FollowRecord() {
  const StatusClock now = StatusNow();
  status_ = DescribeStatus(record_, now, s_.locale, texts::kWindowCaption);
  if (!IsOverdue(record_, now)) {
    overdue_ = false;
  } else if (!overdue_ && !record_.isStopped()) {
    overdue_ = true;
    // The label says since when. Being no server's label, it also makes the next accepted
    // reply's "OK" worth writing.
    const DateTime since =
        DateTimeFromCalendar(LastSyncUtc(record_).value_or(startedUtc_) + now.localMinusUtc);
    s_.events.EventReportServer(kEventNotSynchronised, " since " + s_.locale.shortDate(since) +
                                                           " " + s_.locale.longTime(since));
  }
  ArmOverdueCheck(now);
  ShowStatus();
  if (onStatus) onStatus(status_);
  const std::optional<Notice> notice =
      notices_.follow(status_, LastSyncUtc(record_), operator_.notify);
  if (notice && onNotice) onNotice(*notice);
}

void TfoMain::ExplainSetFailure() {
  const Clock::SetError why = s_.clock.lastSetError();
  if (why.code == 0) return;
  AddLine(Format("%s (error %d)", why.text.c_str(), why.code));
  if (why.code == kPrivilegeNotHeld) {
    AddLine("Tikla needs administrator rights to set the clock: run it as an administrator");
  }
}

void TfoMain::ShowStatus() {
  c_.sbStatus.setText(0, status_.stateText);
  c_.sbStatus.setText(1, status_.lastSyncText);
  c_.sbStatus.setText(2, status_.nextText);
}

void TfoMain::ArmOverdueCheck(const StatusClock& now) {
  // A program whose replies come in time never sees it fire: each accepted reply moves it on.
  if (!tiOverdue_) return;  // the window is gone
  tiOverdue_->setEnabled(false);
  if (overdue_ || record_.isStopped()) return;
  const double ms = std::ceil((OverdueFromUtc(record_, now) - now.nowUtc) * kMsPerDay);
  tiOverdue_->setInterval(static_cast<uint32_t>(std::clamp(ms, 1.0, 2147483647.0)));
  tiOverdue_->setEnabled(true);
}

}  // namespace tikla
