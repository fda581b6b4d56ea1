// The judgement of a server's reply and the correction of the clock.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "app/main_form.h"
#include "common/format.h"
#include "common/release.h"
#include "ini/value_text.h"
#include "ntp/calendar.h"
#include "ntp/reply_header.h"
#include "ntp/timestamp.h"

namespace tikla {

namespace {

constexpr size_t kBufferSize = 128;
constexpr int kReadSize = 100;
// A reply whose round trip reaches this many milliseconds is refused.
constexpr int64_t kMaxRoundTripMs = 777;
constexpr double kMinimumCorrectionTolerance = 0.00001;

// Calendar time carries about a microsecond of rounding; the limits compare seconds at that
// resolution, so that a difference of exactly the limit counts as the limit.
double SecondsAtMicroseconds(double days) {
  return std::round(days * kSecondsPerDay * 1e6) / 1e6;
}

bool AllZero(const uint8_t* bytes, int count) {
  return std::all_of(bytes, bytes + count, [](uint8_t b) { return b == 0; });
}

// The times the clock may be set to: from the release of this build to the end of what an NTP
// timestamp can carry. Outside it a reply is wrong whatever the operator's limits say, and a
// maximum correction of 0 (no limit) is a valid setting.
bool WithinTrustedSpan(double calendar) {
  return calendar >= CalendarFromDateTime(kReleaseDate) &&
         calendar < CalendarFromDateTime(kNtpTimestampEnd);
}

}  // namespace

bool TfoMain::AnswersOutstandingRequest(int received, const uint8_t* reply) const {
  // A failed or truncated read, a datagram too short to be a reply, a stray datagram, or a late
  // answer to an abandoned request: a server's reply echoes our transmit timestamp as its
  // originate timestamp.
  return received >= kNtpHeaderLength && AwaitingReply &&
         std::equal(outstandingTransmit_.begin(), outstandingTransmit_.end(), reply + 24);
}

void TfoMain::Refuse(const std::string& line, int event) {
  AddLine(line);
  ReportServerEvent(event);
  ApplyRetryPeriod();
}

void TfoMain::ApplyRetryPeriod() {
  SelectServer(smNextNoOpen);
  tiInterval_->setEnabled(false);
  const int seconds = IntervalSeconds();
  tiInterval_->setInterval(seconds >= 30 ? 30345u : static_cast<uint32_t>(seconds) * 1000u);
  tiInterval_->setEnabled(true);
}

void TfoMain::wsNTPDataAvailable(uint16_t) {
  const int64_t arrival = stopWatch_.Reading();
  // Each evaluation reads its own copy: a datagram handled inside one of its pauses must not
  // change the reply it is judging. Fields the datagram does not supply read as zero.
  std::array<uint8_t, kBufferSize> buffer{};
  const int n = wsNTP_->Receive(buffer.data(), kReadSize);
  if (!AnswersOutstandingRequest(n, buffer.data())) {
    // Nothing changes: the cycle keeps waiting for the real reply until its time-out. Only a
    // datagram that was there is worth a line; a read that found nothing (a notification whose
    // datagram an earlier read took, a failed read) is not.
    if (n > 0 || wsNTP_->LastError() == wsa::kMessageSize) {
      AddDetail("Unmatched reply ignored" + ServerLabel());
    }
    return;
  }

  if (AwaitingReply) stopWatch_.StopAt(arrival);
  AwaitingReply = false;
  c_.Memo1.invalidate();

  const uint8_t* const b = buffer.data();
  const AuthCheck auth = CheckAuthenticator(n, b, {KeyId, AuthenticationKey}, c_.cbMD5.checked());
  // The reference text, with the key identifier that came back, if any.
  const std::string reference = SourceText(ReferenceText(b), auth.keyId);
  ++ReplyCount;
  const ReplyHeader header = DecodeReplyHeader(b);
  AddDetail(HeaderLine(ReplyCount, reference, header));

  // Every path ends here: the turn is over and the endpoint closes.
  auto finish = [this] {
    c_.Memo1.repaint();
    FailCount = 0;
    tiTimeout_->setEnabled(false);
    wsNTP_->Close();
  };

  if (!auth.accepted) {
    Refuse("**Authentication error**", kEventAuthentication);
    return finish();
  }
  if (AllZero(b + 16, 4)) ReportServerEvent(kEventSynchronization);

  const double t0 = DecodeNtpTimestamp(b + 16, b + 20);
  const double t1 = SendTime;
  const double t2 = DecodeNtpTimestamp(b + 32, b + 36);
  const double t3 = DecodeNtpTimestamp(b + 40, b + 44);
  AddDetail("T0=" + FormatInstant(t0));
  AddDetail("T1=" + FormatInstant(t1));
  AddDetail("T2=" + FormatInstant(t2));
  AddDetail("T3=" + FormatInstant(t3));

  const auto ms = static_cast<int32_t>(stopWatch_.ElapsedMilliseconds());
  double t4 = (t1 * kMsPerDay + ms) / kMsPerDay;
  const double d = ((t4 - t1) + (t2 - t3)) * kMsPerDay;
  const double t = ((t2 - t1) + (t3 - t4)) / 2 * kMsPerDay;
  AddDetail("T4=" + FormatInstant(t4) + ", (d= " + FormatFixed(d, 3) +
            " ms, t= " + FormatFixed(t, 3) + " ms)");

  // T4 - T1 is the stopwatch's whole milliseconds, so the limit is compared in them exactly.
  if (std::abs(static_cast<int64_t>(ms)) >= kMaxRoundTripMs) {
    AddLine("**Message timeout**");
    if (++TimeoutCount >= 3) ReportServerEvent(kEventTimeout);
    ApplyRetryPeriod();
    return finish();
  }

  const double halfDelay = ((t4 - t1) - (t3 - t2)) / 2;
  const double t5 = t3 + halfDelay;
  ReferenceMatch = c_.cbBrhm.checked() && reference.compare(0, 3, "BRH") == 0;
  const bool previousLT = LT;
  LT = false;
  if (ReferenceMatch) ApplyDstRule(reference, b + 20);
  if (LT != previousLT) {
    WriteLocalTimeSetting();
    t4 = GetClientTime();
  }
  const double correction = (t5 - t4) * kSecondsPerDay;

  if (c_.cbBrhm.checked() && !ReferenceMatch) {
    Refuse("**Server=" + reference + " is not allowed**", kEventNotBrhm);
    return finish();
  }
  // Stratum 0 is unspecified (a kiss-o'-death): no time may be taken from it. Nor from a stratum
  // above the operator's maximum, or the setting would limit nothing.
  const int maxStratum = c_.seStratum.value();
  if (header.stratum == 0 || header.stratum > maxStratum) {
    Refuse(Format("Stratum error (%d>%d)", header.stratum, maxStratum), kEventStratum);
    return finish();
  }
  // A receive or transmit time of zero means the server never had the time: it is as
  // unsynchronised as one that says so in its leap indicator, and so is one whose new time lies
  // outside the span the clock may be set to.
  if (header.leapIndicator == 3 || AllZero(b + 32, 8) || AllZero(b + 40, 8) ||
      !WithinTrustedSpan(t5)) {
    Refuse("**Server is unsynchronized**", kEventSynchronization);
    return finish();
  }
  // The limit holds for the new time against the clock now, and for the step the next tick
  // makes, which counts from T4 in whole milliseconds.
  const int maxChange = c_.seChange.value();
  if (maxChange > 0 && (SecondsAtMicroseconds(std::abs(t5 - GetClientTime())) >= maxChange ||
                        std::round(std::abs(correction) * 1000) >= maxChange * 1000.0)) {
    Refuse("**Exceeds upper limit**", kEventTimeLimit);
    return finish();
  }

  std::string shown;
  if (std::abs(correction) > MinimumCorrection - kMinimumCorrectionTolerance) {
    PendingCorrection = correction;
    shown = FormatFixed(correction, 3);
  } else {
    shown = "<" + formatDecimal(MinimumCorrection, s_.locale.decimalSeparator());
  }
  // tiNext may apply the correction while this line is being added.
  AddLine("T5=" + FormatInstant(t5) + " (" + shown + "s) ");
  TimeoutCount = 0;
  s_.events.EventReportOk(ServerLabel());
  finish();
}

void TfoMain::tiNextTimer() {
  if (PendingCorrection == 0) return;
  // The clock is read and set in whole milliseconds: the step is the correction's nearest whole
  // millisecond, exactly, as the maximum correction judged it.
  const double stepMs = std::round(PendingCorrection * 1000);
  const DateTime t = DateTimeFromCalendar(GetClientTime() + stepMs / kMsPerDay);
  PendingCorrection = 0;
  // A minimum correction of 0 or less means: judge and show, never set the clock.
  if (MinimumCorrection <= 0) return;
  // The reply's new time was inside the span; the clock has run on since, and the time it would
  // now be set to must be inside too.
  const bool set = WithinTrustedSpan(CalendarFromDateTime(t)) &&
                   (ReferenceMatch && LT ? s_.clock.setLocal(t) : s_.clock.setUtc(t));
  if (!set) {
    AddLine("**Time set failed**");
    ReportServerEvent(kEventTimeSetFail);
  }
}

double TfoMain::GetClientTime() {
  return CalendarFromDateTime(LT ? s_.clock.localNow() : s_.clock.utcNow());
}

}  // namespace tikla
