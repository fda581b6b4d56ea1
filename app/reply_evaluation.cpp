// The judgement of a server's reply and the correction of the clock: decode, judge, act.
#include <algorithm>
#include <array>
#include <cmath>

#include "app/main_form.h"
#include "common/format.h"
#include "common/release.h"
#include "ini/value_text.h"
#include "ntp/calendar.h"
#include "ntp/timestamp.h"

namespace tikla {

namespace {

constexpr size_t kBufferSize = 128;
constexpr int kReadSize = 100;

double Calendar(const DateTime& t) {
  return CalendarFromDateTime(t);
}

// The times the clock may be set to: from the release of this build to the end of what an NTP
// timestamp can carry. Outside it a reply is wrong whatever the operator's limits say, and a
// maximum correction of 0 (no limit) is a valid setting.
bool WithinTrustedSpan(double calendar) {
  return calendar >= Calendar(kReleaseDate) && calendar < Calendar(kNtpTimestampEnd);
}

ReplyFacts FactsOf(const NtpReply& reply, const Verdict& verdict) {
  return {.offsetMs = verdict.offsetMs,
          .roundTripMs = verdict.delayMs,
          .stratum = reply.header.stratum,
          .reference = reply.referenceText,
          .correction = verdict.correction};
}

}  // namespace

ReplyLimits TfoMain::Limits() const {
  return {.maxStratum = operator_.maxStratum,
          .maxCorrectionSeconds = operator_.maxCorrectionSeconds,
          .minimumCorrection = operator_.minimumCorrection,
          .onlyMakersServers = operator_.onlyMakersServers,
          .trustedFrom = Calendar(kReleaseDate),
          .trustedUntil = Calendar(kNtpTimestampEnd)};
}

bool TfoMain::AnswersOutstandingRequest(int received, const NtpReply& reply) const {
  // A failed or truncated read, a datagram too short to be a reply, a stray datagram, or a late
  // answer to an abandoned request: a server's reply echoes our transmit timestamp as its
  // originate timestamp.
  return received >= kNtpHeaderLength && AwaitingReply && reply.originate == outstandingTransmit_;
}

void TfoMain::Refuse(const Verdict& verdict, const NtpReply& reply, const std::string& line,
                     int event, const std::function<void()>& beforeRetry) {
  AddLine(line);
  ReportServerEvent(event);
  const std::string check(CheckName(*verdict.refusedBy));
  record_.refused(check, FactsOf(reply, verdict));
  const std::string label = ServerLabel();
  if (beforeRetry) beforeRetry();
  ApplyRetryPeriod();
  if (unconfirmed_) CorrectionNotConfirmed(label + " refused (" + check + ")");
}

int64_t TfoMain::ArrivalCount(int64_t noticed, const ArrivalStamp& stamp, bool& stamped) {
  stamped = false;
  int64_t count = noticed;
  switch (stamp.source) {
    case ArrivalStamp::Source::kNone:
      return noticed;
    case ArrivalStamp::Source::kCounter:
      // The performance counter's own count; a stopwatch on milliseconds counts otherwise.
      if (!stopWatch_.HighResolution()) return noticed;
      count = stamp.value;
      break;
    case ArrivalStamp::Source::kSystemClock: {
      // How long ago the system clock says it came, back from the counter now.
      const int64_t countNow = stopWatch_.Reading();
      const int64_t ageNs = s_.clock.utcNowNs() - stamp.value;
      if (ageNs < 0) return noticed;
      count = countNow - stopWatch_.NanosecondsToCounts(ageNs);
      break;
    }
  }
  // A stamp from before the send, or after the notification was handled, is not this reply's
  // arrival (or the clock was stepped meanwhile).
  if (count < stopWatch_.SendBegan() || count > stopWatch_.Reading()) return noticed;
  stamped = true;
  return count;
}

void TfoMain::wsNTPDataAvailable(uint16_t) {
  const int64_t arrival = stopWatch_.Reading();
  // Each evaluation reads its own copy: a datagram handled inside one of its pauses must not
  // change the reply it is judging. Fields the datagram does not supply read as zero.
  std::array<uint8_t, kBufferSize> buffer{};
  const int n = wsNTP_->Receive(buffer.data(), kReadSize);
  const NtpReply reply =
      DecodeReply(buffer.data(), n, {KeyId, AuthenticationKey}, operator_.authenticate);
  if (!AnswersOutstandingRequest(n, reply)) {
    // Nothing changes: the cycle keeps waiting for the real reply until its time-out. Only a
    // datagram that was there is worth a line; a read that found nothing (a notification whose
    // datagram an earlier read took, a failed read) is not.
    if (n > 0 || wsNTP_->LastError() == wsa::kMessageSize) {
      AddDetail("Unmatched reply ignored" + ServerLabel());
    }
    return;
  }

  bool stamped = false;
  if (AwaitingReply) {
    const int64_t count = ArrivalCount(arrival, wsNTP_->LastArrival(), stamped);
    stopWatch_.StopAt(count, stamped);
  }
  AwaitingReply = false;
  unansweredInARow_ = 0;  // the server is there, whatever its reply says
  c_.Memo1.invalidate();
  ++ReplyCount;
  AddDetail(HeaderLine(ReplyCount, reply.source, reply.header));

  // Every path ends here: the turn is over and the endpoint closes. Unless the selection of the
  // next server found none to ask: then the time-out it armed is left to stop the cycle, which
  // would otherwise sit idle without a word.
  auto finish = [this] {
    c_.Memo1.repaint();
    if (FailCount < cycle::kFailStop) {
      FailCount = 0;
      tiTimeout_->setEnabled(false);
    }
    wsNTP_->Close();
  };

  Exchange exchange;
  // T1 is carried from its reading to where the round trip starts (see TStopWatch::StartCount).
  exchange.t1Ns =
      SendTimeNs + stopWatch_.CountsToNanoseconds(stopWatch_.StartCount() - SendTimeCount);
  exchange.roundTripNs = stopWatch_.ElapsedNanoseconds();
  exchange.t4Ns = ArrivalFromRoundTrip(exchange.t1Ns, exchange.roundTripNs);
  exchange.correctFromNs = exchange.t4Ns;
  exchange.clockNowNs = exchange.t4Ns;
  const ReplyLimits limits = Limits();
  // The checks up to the round trip need nothing that the time base can change.
  Verdict verdict = JudgeReply(reply, exchange, limits);

  if (verdict.refusedBy == ReplyCheck::kAuthenticator) {
    Refuse(verdict, reply, "**Authentication error**", kEventAuthentication);
    return finish();
  }
  if (reply.referenceSecondsZero) ReportServerEvent(kEventSynchronization);
  AddDetail("T0=" + FormatInstant(reply.t0));
  // T1 and T4 as a clock read in milliseconds shows them; d and t to the microsecond.
  AddDetail("T1=" + FormatInstant(CalendarFromNs(WholeMillisecondNs(exchange.t1Ns))));
  AddDetail("T2=" + FormatInstant(reply.t2));
  AddDetail("T3=" + FormatInstant(reply.t3));
  AddDetail("T4=" + FormatInstant(CalendarFromNs(WholeMillisecondNs(exchange.t4Ns))) +
            ", (d= " + FormatFixed(verdict.delayMs, 3) +
            " ms, t= " + FormatFixed(verdict.offsetMs, 3) + " ms)");
  AddDetail(stamped ? "T4 from the system's receive timestamp"
                    : "T4 read when the reply was handled (no receive timestamp)");

  if (verdict.refusedBy == ReplyCheck::kRoundTrip) {
    AddLine("**Message timeout**");
    if (++TimeoutCount >= cycle::kTimeoutsBeforeEvent) ReportServerEvent(kEventTimeout);
    const std::string check(CheckName(ReplyCheck::kRoundTrip));
    record_.refused(check, FactsOf(reply, verdict));
    const std::string label = ServerLabel();
    ApplyRetryPeriod();
    if (unconfirmed_) CorrectionNotConfirmed(label + " refused (" + check + ")");
    return finish();
  }

  // A maker's server tells whether its time is local time; when that changes the time base, the
  // correction counts from the clock read in the new one.
  ReferenceMatch = verdict.referenceMatch;
  const bool previousLT = LT;
  LT = false;
  if (ReferenceMatch) ApplyDstRule(reply.referenceText, reply.ruleWord.data());
  const int64_t now = GetClientTimeNs();
  if (LT != previousLT) {
    WriteLocalTimeSetting();
    exchange.correctFromNs = now;
  }
  exchange.clockNowNs = now;
  verdict = JudgeReply(reply, exchange, limits);

  if (verdict.refusedBy) {
    switch (*verdict.refusedBy) {
      case ReplyCheck::kReferenceFilter:
        Refuse(verdict, reply, "**Server=" + reply.source + " is not allowed**", kEventNotBrhm);
        break;
      case ReplyCheck::kStratum:
        Refuse(verdict, reply,
               Format("Stratum error (%d>%d)", reply.header.stratum, limits.maxStratum),
               kEventStratum, [&] { ObeyKissCode(reply); });
        break;
      case ReplyCheck::kUnsynchronised:
        Refuse(verdict, reply, "**Server is unsynchronized**", kEventSynchronization);
        break;
      default:  // the upper limit; the checks before the time base were judged above
        Refuse(verdict, reply, "**Exceeds upper limit**", kEventTimeLimit);
        break;
    }
    return finish();
  }

  holds_.accepted(CurrentServer().label());
  const std::string resultLine =
      "T5=" + FormatInstant(verdict.t5) + " (" +
      (verdict.applies
           ? FormatFixed(verdict.correction, 3)
           : "<" + formatDecimal(limits.minimumCorrection, s_.locale.decimalSeparator())) +
      "s) ";
  // The result line; tiNext may apply a pending correction while it is being added.
  auto showResult = [&] {
    AddLine(resultLine);
    TimeoutCount = 0;
    ResetBackOff();
  };

  // One server alone does not move the clock far: a large correction is applied only when the
  // next reply agrees with it. The clock was not set in between, so the two corrections agree
  // within a second plus what the two round trips leave uncertain.
  if (unconfirmed_) {
    const double allowed = 1 + unconfirmed_->roundTripSeconds + std::abs(verdict.delayMs) / 1000;
    if (std::abs(verdict.correction - unconfirmed_->correction) > allowed) {
      record_.accepted(FactsOf(reply, verdict), CorrectionFate::kNotConfirmed, UtcNow());
      showResult();
      CorrectionNotConfirmed(ServerLabel() + " " + SignedSeconds(verdict.correction));
      return finish();
    }
    unconfirmed_.reset();
    record_.confirmationEnded(true);
  } else if (verdict.applies && operator_.minimumCorrection > 0 && operator_.confirmSeconds > 0 &&
             // in whole milliseconds, as the clock is stepped
             std::round(std::abs(verdict.correction) * 1000) >= operator_.confirmSeconds * 1000.0) {
    record_.accepted(FactsOf(reply, verdict), CorrectionFate::kAwaitingConfirmation, UtcNow());
    showResult();
    s_.events.EventReportOk(ServerLabel());
    AskForConfirmation(verdict);
    return finish();
  }

  if (verdict.applies) {
    PendingCorrection = verdict.correction;
    ArmNextStep();
  }
  record_.accepted(FactsOf(reply, verdict),
                   verdict.applies ? CorrectionFate::kPending : CorrectionFate::kBelowMinimum,
                   UtcNow());
  showResult();
  s_.events.EventReportOk(ServerLabel());
  finish();
}

void TfoMain::ObeyKissCode(const NtpReply& reply) {
  if (reply.header.stratum != 0) return;
  const std::string server = CurrentServer().label();
  const std::string code = reply.referenceText;
  switch (ServerHolds::Classify(code)) {
    case ServerHolds::Kind::kRate: {
      const int64_t waitMs = holds_.rate(server, s_.loop.monotonicMs());
      AddLine(Format("Kiss code RATE from%s: not asked again for %lld s", ServerLabel().c_str(),
                     static_cast<long long>(waitMs / 1000)));
      break;
    }
    case ServerHolds::Kind::kDeny:
      holds_.deny(server);
      AddLine("Kiss code " + code + " from" + ServerLabel() +
              ": not asked again until a restart or a click on its row");
      break;
    case ServerHolds::Kind::kOther:
      break;
  }
}

void TfoMain::AskForConfirmation(const Verdict& verdict) {
  unconfirmed_ =
      LargeCorrection{ServerLabel(), verdict.correction, std::abs(verdict.delayMs) / 1000};
  const int asked = CurServer;
  SelectServer(smNextNoOpen);
  if (FailCount >= cycle::kFailStop) return;  // nothing checked any more
  AddLine("Large correction (" + SignedSeconds(verdict.correction) + "): asking " +
          CurrentServer().label() + " to confirm");
  // Another server at once; the same one again only after the retry period.
  const int seconds = IntervalSeconds();
  WaitBeforeAsking(CurServer != asked                    ? cycle::kConfirmationDelayMs
                   : seconds >= cycle::kRetryFromSeconds ? cycle::kRetryPeriodMs
                                                         : static_cast<uint32_t>(seconds) * 1000u);
}

void TfoMain::CorrectionNotConfirmed(const std::string& second) {
  const LargeCorrection first = *unconfirmed_;
  unconfirmed_.reset();
  record_.confirmationEnded(false);
  AddLine("**Correction not confirmed**");
  s_.events.EventReportServer(kEventNotConfirmed,
                              first.label + " " + SignedSeconds(first.correction) + "," + second);
  WaitBeforeAsking(static_cast<uint32_t>(IntervalSeconds()) * cycle::kIntervalMsPerSecond);
}

std::string TfoMain::SignedSeconds(double correction) const {
  return (correction >= 0 ? "+" : "") + FormatFixed(correction, 3) + "s";
}

void TfoMain::tiNextTimer() {
  // One tick per pending correction: ArmNextStep starts it again for the next one.
  tiNext_->setEnabled(false);
  if (PendingCorrection == 0) return;
  // The clock is stepped by the correction, to the nanosecond: the new time is what the clock
  // reads at the step plus the correction, however long the wait for this tick was.
  const int64_t stepNs = std::llround(PendingCorrection * 1e9);
  PendingCorrection = 0;
  // A minimum correction of 0 or less means: judge and show, never set the clock.
  if (operator_.minimumCorrection <= 0) {
    record_.correctionEnded(CorrectionFate::kNotSet);
    return;
  }
  // The reply's new time was inside the span; the clock has run on since, and the time it would
  // now be set to must be inside too.
  const bool local = ReferenceMatch && LT;
  const int64_t newTime = (local ? s_.clock.localNowNs() : s_.clock.utcNowNs()) + stepNs;
  const bool set = WithinTrustedSpan(CalendarFromNs(newTime)) && s_.clock.stepBy(stepNs, local);
  // The last sync is this moment by the clock just set.
  record_.correctionEnded(set ? CorrectionFate::kApplied : CorrectionFate::kSetFailed, UtcNow());
  if (!set) {
    AddLine("**Time set failed**");
    ExplainSetFailure();
    ReportServerEvent(kEventTimeSetFail);
  }
}

double TfoMain::GetClientTime() {
  return Calendar(LT ? s_.clock.localNow() : s_.clock.utcNow());
}

int64_t TfoMain::GetClientTimeNs() {
  return LT ? s_.clock.localNowNs() : s_.clock.utcNowNs();
}

double TfoMain::UtcNow() const {
  return Calendar(s_.clock.utcNow());
}

}  // namespace tikla
