// The request cycle: which checked server is asked next and when.
#include <algorithm>

#include "app/main_form.h"
#include "ntp/calendar.h"
#include "ntp/request.h"

namespace tikla {

int TfoMain::IntervalSeconds() const {
  return std::clamp(c_.seInterval.value(), c_.seInterval.minValue(), c_.seInterval.maxValue());
}

void TfoMain::ArmTimeout() {
  tiTimeout_->setEnabled(false);
  tiTimeout_->setInterval(kTimeoutMs);
  tiTimeout_->setEnabled(true);
}

void TfoMain::RestartTimers() {
  tiInterval_->setEnabled(false);
  // 999 ms to the second, as the program has always timed its requests (59 940 ms at 60 s).
  tiInterval_->setInterval(static_cast<uint32_t>(IntervalSeconds()) * 999u);
  tiInterval_->setEnabled(true);
  tiTimeout_->setEnabled(true);
  ShowNextSync();
}

void TfoMain::ShowNextSync() {
  const double next =
      CalendarFromDateTime(s_.clock.localNow()) + tiInterval_->interval() / kMsPerDay;
  const DateTime t = DateTimeFromCalendar(next);
  c_.poNext.setCaption("Next sync: " + s_.locale.shortDate(t) + " " + s_.locale.longTime(t));
}

void TfoMain::SelectServer(SelectMode mode) {
  ArmTimeout();

  // Each row is examined once, starting at the current row (smCurrent) or the one after it, so
  // that for smNext the current row comes last.
  const int rows = c_.clbLocation.count();
  const int first = mode == smCurrent ? CurServer : CurServer + 1;
  int chosen = -1;
  for (int i = 0; i < rows && chosen < 0; ++i) {
    const int row = (first + i) % rows;
    if (c_.clbLocation.checked(row)) chosen = row;
  }
  if (chosen < 0) {
    tiInterval_->setEnabled(false);
    buCloseClick();
    FailCount = kFailStop;  // the time-out tick armed above performs the fatal stop
    return;
  }

  wsNTP_->Close();
  PauseMs(50);
  CurServer = chosen;
  if (mode == smNextNoOpen) return;

  wsNTP_->SetProto("udp");
  // The list may have been edited during the pause; a row that is gone leaves the address empty
  // and the opening fails like any other.
  wsNTP_->SetAddr(CurServer < c_.lbServer.count() ? c_.lbServer.item(CurServer) : std::string());
  wsNTP_->SetPort("123");
  wsNTP_->SetLocalPort("0");
  AddDetail("**Connect to " + ServerLabel());
  wsNTP_->Connect();
}

void TfoMain::ArmNextStep() {
  // The tick lands where the form's 100 ms timer would tick next, up to 100 ms from now.
  const int64_t sinceOrigin = s_.loop.monotonicMs() - nextStepOriginMs_;
  const auto toNextStep = static_cast<uint32_t>(kNextStepMs - sinceOrigin % kNextStepMs);
  tiNext_->setInterval(toNextStep);
  tiNext_->setEnabled(true);
}

void TfoMain::buSendClick() {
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

  const NtpRequest request =
      BuildNtpRequest(GetClientTime(), NtpVersion, c_.cbMD5.checked(), {KeyId, AuthenticationKey});
  SendTime = request.t1;
  std::copy_n(request.bytes.begin() + 40, 8, outstandingTransmit_.begin());
  stopWatch_.Start();
  wsNTP_->Send(request.bytes.data(), request.length);
  AwaitingReply = true;
  ArmTimeout();
}

void TfoMain::tiIntervalTimer() {
  SelectServer(smCurrent);
}

void TfoMain::tiTimeoutTimer() {
  if (CheckFatal()) return;
  AddDetail("Timeout" + ServerLabel());
  if (++TimeoutCount >= 3) ReportServerEvent(kEventTimeout);
  ++FailCount;
  SelectServer(smNext);
}

bool TfoMain::CheckFatal() {
  if (FailCount == kFailStop || FailCount == kFailStop + 1) {
    ReportServerEvent(kEventNoServers);
    AddLine("FATAL ERROR");
    AddLine("**NO MORE REQUESTS**");
    buCloseClick();
    tiInterval_->setEnabled(false);
    tiTimeout_->setEnabled(false);
  }
  return FailCount >= kFailStop;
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
  AddDetail("Network error" + ServerLabel());
}

void TfoMain::wsNTPSocksError(int error, const std::string&) {
  AddDetail("Sock error " + std::to_string(error) + ServerLabel());
}

void TfoMain::Resync(SystemEvent why) {
  // Stopped: only "Time Request" starts the cycle again.
  if (FailCount >= kFailStop) return;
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
