// The request cycle: which checked server is asked next and when.
#include <algorithm>

#include "app/main_form.h"
#include "common/format.h"
#include "ntp/calendar.h"
#include "ntp/request.h"
#include "ntp/timestamp.h"

namespace tikla {

int TfoMain::IntervalSeconds() const {
  return operator_.intervalSeconds;
}

void TfoMain::ArmTimeout() {
  tiTimeout_->setEnabled(false);
  tiTimeout_->setInterval(cycle::kReplyTimeoutMs);
  tiTimeout_->setEnabled(true);
}

void TfoMain::RestartTimers() {
  tiInterval_->setEnabled(false);
  tiInterval_->setInterval(static_cast<uint32_t>(IntervalSeconds()) * cycle::kIntervalMsPerSecond);
  tiInterval_->setEnabled(true);
  tiTimeout_->setEnabled(true);
  ShowNextSync();
}

void TfoMain::ShowNextSync() {
  const double next =
      CalendarFromDateTime(s_.clock.localNow()) + tiInterval_->interval() / kMsPerDay;
  const DateTime t = DateTimeFromCalendar(next);
  c_.poNext.setCaption("Next sync: " + s_.locale.shortDate(t) + " " + s_.locale.longTime(t));
  record_.nextRequestAt(UtcNow() + tiInterval_->interval() / kMsPerDay);
}

void TfoMain::ApplyRetryPeriod() {
  SelectServer(smNextNoOpen);
  if (FailCount >= cycle::kFailStop) return;  // none left to ask: the time-out stops the cycle
  const int seconds = IntervalSeconds();
  WaitBeforeAsking(std::max(HeldFor(CurServer), seconds >= cycle::kRetryFromSeconds
                                                    ? cycle::kRetryPeriodMs
                                                    : static_cast<uint32_t>(seconds) * 1000u));
}

ServerRef TfoMain::CurrentServer(std::optional<int> row) const {
  const int r = row.value_or(CurServer);
  if (!servers_.contains(r)) return {};
  return {servers_[r].location, servers_[r].address};
}

uint32_t TfoMain::HeldFor(int row) const {
  return static_cast<uint32_t>(holds_.heldForMs(CurrentServer(row).label(), s_.loop.monotonicMs()));
}

void TfoMain::SelectServer(SelectMode mode) {
  ArmTimeout();

  // Each row is examined once, starting at the current row (smCurrent) or the one after it, so
  // that for smNext the current row comes last.
  // A server that sent DENY or RSTR is passed over; one that sent RATE only until its wait ends,
  // and when only such servers are left, the first of them to be free is asked then.
  const int rows = servers_.count();
  const int first = mode == smCurrent ? CurServer : CurServer + 1;
  int chosen = -1;
  int held = -1;
  bool denied = false;
  for (int i = 0; i < rows && chosen < 0; ++i) {
    const int row = (first + i) % rows;
    if (!servers_.checked(row)) continue;
    if (holds_.denied(CurrentServer(row).label())) {
      denied = true;
    } else if (HeldFor(row) > 0) {
      if (held < 0 || HeldFor(row) < HeldFor(held)) held = row;
    } else {
      chosen = row;
    }
  }
  if (chosen < 0 && held < 0) {
    stopReason_ = denied ? "every checked server refuses service" : "no server is checked";
    tiInterval_->setEnabled(false);
    buCloseClick();
    FailCount = cycle::kFailStop;  // the time-out tick armed above performs the fatal stop
    return;
  }

  wsNTP_->Close();
  PauseMs(cycle::kServerSwitchPauseMs);
  CurServer = chosen >= 0 ? chosen : held;
  if (mode == smNextNoOpen) return;
  if (chosen < 0) {
    tiTimeout_->setEnabled(false);
    WaitBeforeAsking(HeldFor(CurServer));
    return;
  }

  wsNTP_->SetProto("udp");
  // The list may have been edited during the pause; a row that is gone leaves the address empty
  // and the opening fails like any other.
  wsNTP_->SetAddr(servers_.contains(CurServer) ? servers_[CurServer].address : std::string());
  wsNTP_->SetPort("123");
  wsNTP_->SetLocalPort("0");
  AddDetail("**Connect to " + ServerLabel());
  record_.started(CurrentServer(), UtcNow());
  wsNTP_->Connect();
}

void TfoMain::ArmNextStep() {
  // The tick lands where the form's 100 ms timer would tick next, up to 100 ms from now.
  const int64_t sinceOrigin = s_.loop.monotonicMs() - nextStepOriginMs_;
  const auto toNextStep =
      static_cast<uint32_t>(cycle::kNextStepMs - sinceOrigin % cycle::kNextStepMs);
  tiNext_->setInterval(toNextStep);
  tiNext_->setEnabled(true);
}

void TfoMain::buSendClick() {
  if (PendingCorrection != 0) record_.correctionEnded(CorrectionFate::kDiscarded);
  PendingCorrection = 0;
  tiNext_->setEnabled(false);
  if (wsNTP_->State() != wsConnected) {
    SelectServer(smCurrent);
    return;
  }
  ++RequestCount;
  AddDetail("Request " + std::to_string(RequestCount) + ServerLabel());
  // A server given by name: which of its addresses this request goes to.
  if (wsNTP_->RemoteFromName()) AddDetail("Address " + wsNTP_->RemoteAddress() + ServerLabel());
  RestartTimers();

  record_.sent(UtcNow());
  holds_.sent(CurrentServer().label(), s_.loop.monotonicMs());
  // T1 is read once, for the request's transmit field, and the counter beside it: the round trip
  // and the T1 of the arithmetic start where the datagram left, during the send call.
  SendTimeNs = GetClientTimeNs();
  SendTimeCount = stopWatch_.Reading();
  const NtpRequest request = BuildNtpRequest(CalendarFromNs(SendTimeNs), NtpVersion,
                                             c_.cbMD5.checked(), {KeyId, AuthenticationKey});
  SendTime = request.t1;
  std::copy_n(request.bytes.begin() + 40, 8, outstandingTransmit_.begin());
  const int64_t beforeSend = stopWatch_.Reading();
  wsNTP_->Send(request.bytes.data(), request.length);
  stopWatch_.StartAcross(beforeSend, stopWatch_.Reading());
  AwaitingReply = true;
  ArmTimeout();
}

void TfoMain::tiIntervalTimer() {
  SelectServer(smCurrent);
}

void TfoMain::tiTimeoutTimer() {
  if (CheckFatal()) return;
  AddDetail("Timeout" + ServerLabel());
  record_.timedOut();
  if (++TimeoutCount >= cycle::kTimeoutsBeforeEvent) ReportServerEvent(kEventTimeout);
  ++FailCount;
  // A server that does not answer may be overloaded already: once every checked server has been
  // silent, the next round waits, longer after each silent round.
  const bool roundSilent = ++unansweredInARow_ >= CheckedRowCount();
  if (!roundSilent && !unconfirmed_) return SelectServer(smNext);
  const std::string label = ServerLabel();
  SelectServer(smNextNoOpen);
  // Nothing checked any more: the time-out armed by the selection stops the cycle.
  if (FailCount >= cycle::kFailStop) return;
  tiTimeout_->setEnabled(false);
  if (unconfirmed_) return CorrectionNotConfirmed(label + " gave no reply");
  unansweredInARow_ = 0;
  const uint32_t intervalMs =
      static_cast<uint32_t>(IntervalSeconds()) * cycle::kIntervalMsPerSecond;
  backOffMs_ = std::min(backOffMs_ == 0 ? cycle::kFirstBackOffMs : backOffMs_ * 2, intervalMs);
  AddDetail(Format("No checked server answered: next round in %.1f s", backOffMs_ / 1000.0));
  WaitBeforeAsking(std::max(backOffMs_, HeldFor(CurServer)));
}

void TfoMain::WaitBeforeAsking(uint32_t ms) {
  tiInterval_->setEnabled(false);
  tiInterval_->setInterval(ms);
  tiInterval_->setEnabled(true);
  record_.nextRequestAt(UtcNow() + ms / kMsPerDay);
}

void TfoMain::ResetBackOff() {
  unansweredInARow_ = 0;
  backOffMs_ = 0;
}

bool TfoMain::CheckFatal() {
  if (FailCount == cycle::kFailStop || FailCount == cycle::kFailStop + 1) {
    record_.stopped(stopReason_);
    ReportServerEvent(kEventNoServers);
    AddLine("FATAL ERROR");
    AddLine("**NO MORE REQUESTS**");
    buCloseClick();
    tiInterval_->setEnabled(false);
    tiTimeout_->setEnabled(false);
  }
  return FailCount >= cycle::kFailStop;
}

void TfoMain::buCloseClick() {
  // A name still being looked up is dropped too: its answer would open the endpoint again.
  if (wsNTP_->State() != wsConnected && wsNTP_->State() != wsConnecting) return;
  wsNTP_->Close();
  c_.buOpen.setEnabled(true);
  c_.buClose.setEnabled(false);
}

void TfoMain::wsNTPSessionConnected(uint16_t) {
  FailCount = 0;
  buSendClick();
}

void TfoMain::wsNTPSessionClosed(uint16_t) {
  tiInterval_->setEnabled(true);
}

void TfoMain::wsNTPError() {
  ++FailCount;
  record_.networkError(wsNTP_->LastErrorText());
  AddDetail("Network error" + ServerLabel());
}

void TfoMain::wsNTPSocksError(int error, const std::string&) {
  AddDetail("Sock error " + std::to_string(error) + ServerLabel());
}

void TfoMain::Resync(SystemEvent why) {
  // Stopped: only "Time Request" starts the cycle again.
  if (FailCount >= cycle::kFailStop) return;
  // A new network, or a machine that slept, may well answer: the wait after silent rounds starts
  // again.
  ResetBackOff();
  // A request in flight, or a name being looked up for one, is as fresh as a new one would be.
  const TSocketState state = wsNTP_->State();
  if (state == wsConnecting || (state == wsConnected && AwaitingReply)) return;
  AddLine(why == SystemEvent::kResumed ? "Resumed from sleep: asking now"
                                       : "Network changed: asking now");
  SelectServer(smCurrent);
}

void TfoMain::PauseMs(int ms) {
  // Sleeps between events instead of spinning; what falls due within the pause runs inside it.
  const int64_t start = s_.loop.monotonicMs();
  for (int64_t elapsed; (elapsed = s_.loop.monotonicMs() - start) < ms;) {
    s_.loop.waitAndProcess(ms - elapsed);
  }
}

}  // namespace tikla
