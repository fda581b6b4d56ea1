// The clock's state at a glance: record histories and the state, texts and icon they give.
#include "app/sync_status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "ntp/calendar.h"
#include "platform/fake/fixed_locale.h"
#include "tests/app/simulation.h"

namespace tikla {
namespace {

// 2026-12-12 12:00:00 UTC; the local time is an hour ahead.
const double kT0 = CalendarFromDateTime({2026, 12, 12, 12, 0, 0, 0});
// Calendar times count days, so an hour is a twenty-fourth of one; the same value is passed to
// StatusClock as the local offset, which puts local time an hour ahead of UTC.
constexpr double kHour = 1.0 / 24;
// Converts seconds into calendar days; for example, Sec(60) is 60 / 86400 of a day, one minute
// past whatever time it is added to.
double Sec(double seconds) {
  return seconds / kSecondsPerDay;
}

// Each server is a location and an address; the location is what the status texts name.
const ServerRef kChrony{"Local chrony", "127.0.0.1"};
const ServerRef kA{"A", "10.0.0.5"};
const ServerRef kB{"B", "10.0.0.6"};

// Takes a record through a whole accepted exchange at one instant, with a fixed 20 ms round trip
// and stratum 1; the correction is in seconds and the offset in milliseconds, so a correction of
// 0.002 gives an offsetMs of 2.
void Accept(SyncRecord& r, const ServerRef& server, double utc, double correction,
            CorrectionFate fate = CorrectionFate::kApplied) {
  r.started(server, utc);
  r.sent(utc);
  ReplyFacts facts;
  facts.offsetMs = correction * 1000;
  facts.roundTripMs = 20;
  facts.stratum = 1;
  facts.correction = correction;
  r.accepted(facts, fate);
}
// Each call adds one time-out; calls with no accepted reply between them make up the "time-outs in
// a row" that the state text counts.
void TimeOut(SyncRecord& r, const ServerRef& server, double utc) {
  r.started(server, utc);
  r.sent(utc);
  r.timedOut();
}

// Each case runs its history on a fresh record, then describes it at kT0 plus
// nowAfterStartSeconds, with the given interval.
struct Case {
  const char* name;
  std::function<void(SyncRecord&)> history;
  double nowAfterStartSeconds;
  int intervalSeconds;
  SyncState state;
  StatusIcon icon;
  const char* stateText;
  const char* lastSync;
  const char* next;
  const char* tooltip;
};

TEST(SyncStatus, RecordHistoriesGiveTheirStateTextsAndIcon) {
  const Case cases[] = {
      {"nothing yet", [](SyncRecord& r) { r.nextRequestAt(kT0 + Sec(60)); }, 30, 600,
       SyncState::kWaiting, StatusIcon::kWaitingOrFailed, "Waiting for the first reply",
       "Last sync: none yet", "Next request: 13:01:00", "Tikla 1.0\nWaiting for the first reply"},
      {"a request under way",
       [](SyncRecord& r) {
         // Sent but not answered: the state stays waiting, and the next request is "none" because
         // nextRequestAt was never called.
         r.started(kA, kT0);
         r.sent(kT0);
       },
       1, 600, SyncState::kWaiting, StatusIcon::kWaitingOrFailed, "Waiting for the first reply",
       "Last sync: none yet", "Next request: none", "Tikla 1.0\nWaiting for the first reply"},
      {"accepted",
       [](SyncRecord& r) {
         // Accepted at 12:01:01 UTC, which is shown as 13:01:01 local.
         Accept(r, kChrony, kT0 + Sec(61), 0.002);
         r.nextRequestAt(kT0 + Sec(661));
       },
       62, 600, SyncState::kInSync, StatusIcon::kInSync, "In sync",
       "Last sync: 13:01:01 via Local chrony, +0.002 s", "Next request: 13:11:01",
       "Tikla 1.0\nIn sync - 13:01:01 via Local chrony, +0.002 s"},
      {"accepted, a correction under half a millisecond",
       [](SyncRecord& r) {
         // A correction of -0.0001 s rounds to 0.000 at three decimals, and then it is shown with
         // no sign.
         Accept(r, kChrony, kT0 + Sec(61), -0.0001);
         r.nextRequestAt(kT0 + Sec(661));
       },
       62, 600, SyncState::kInSync, StatusIcon::kInSync, "In sync",
       "Last sync: 13:01:01 via Local chrony, 0.000 s", "Next request: 13:11:01",
       "Tikla 1.0\nIn sync - 13:01:01 via Local chrony, 0.000 s"},
      {"accepted, the next request under way",
       [](SyncRecord& r) {
         // A correction below the minimum is not applied, but the reply still counts as a sync;
         // starting the next request clears the next-request time.
         Accept(r, kChrony, kT0, -1.5, CorrectionFate::kBelowMinimum);
         r.started(kA, kT0 + Sec(600));
       },
       601, 600, SyncState::kInSync, StatusIcon::kInSync, "In sync",
       "Last sync: 13:00:00 via Local chrony, -1.500 s", "Next request: none",
       "Tikla 1.0\nIn sync - 13:00:00 via Local chrony, -1.500 s"},
      {"one time-out", [](SyncRecord& r) { TimeOut(r, kA, kT0); }, 4, 600, SyncState::kNoReply,
       StatusIcon::kWaitingOrFailed, "No reply from A", "Last sync: none yet", "Next request: none",
       "Tikla 1.0\nNo reply from A"},
      {"time-outs in a row after a sync",
       [](SyncRecord& r) {
         // Three time-outs at 600, 1200 and 1800 s; at 1803 s the last sync is under an hour old,
         // so the state is no reply and not overdue.
         Accept(r, kChrony, kT0, 0.002);
         for (int i = 1; i <= 3; ++i) TimeOut(r, kA, kT0 + Sec(600 * i));
       },
       1803, 600, SyncState::kNoReply, StatusIcon::kWaitingOrFailed,
       "No reply from A (3 time-outs in a row)", "Last sync: 13:00:00 via Local chrony, +0.002 s",
       "Next request: none",
       "Tikla 1.0\nNo reply from A (3 time-outs in a row)\nLast sync: 13:00:00 via Local chrony, "
       "+0.002 s"},
      {"refused",
       [](SyncRecord& r) {
         // The refusal reason given here is the text that appears after "Refused by".
         r.started(kB, kT0);
         r.sent(kT0);
         r.refused("stratum", std::nullopt);
       },
       1, 600, SyncState::kRefused, StatusIcon::kWaitingOrFailed, "Refused by stratum: B",
       "Last sync: none yet", "Next request: none", "Tikla 1.0\nRefused by stratum: B"},
      {"a row with no name",
       [](SyncRecord& r) {
         // With an empty location the texts fall back to the address.
         r.started({"", "10.0.0.7"}, kT0);
         r.networkError("Network is unreachable");
       },
       1, 600, SyncState::kNetworkError, StatusIcon::kWaitingOrFailed,
       "Cannot send to 10.0.0.7: Network is unreachable", "Last sync: none yet",
       "Next request: none", "Tikla 1.0\nCannot send to 10.0.0.7: Network is unreachable"},
      {"the clock refused to be set",
       [](SyncRecord& r) { Accept(r, kA, kT0, 2.5, CorrectionFate::kSetFailed); }, 1, 600,
       SyncState::kSetFailed, StatusIcon::kWaitingOrFailed, "The clock could not be set",
       "Last sync: 13:00:00 via A, +2.500 s", "Next request: none",
       "Tikla 1.0\nThe clock could not be set\nLast sync: 13:00:00 via A, +2.500 s"},
      {"nothing checked",
       [](SyncRecord& r) {
         // The stop comes after a sync, so the state says stopped while the last-sync text still
         // names A.
         Accept(r, kA, kT0, 0.25);
         r.started(kA, kT0 + Sec(600));
         r.stopped("no server is checked");
       },
       601, 600, SyncState::kStopped, StatusIcon::kOverdueOrStopped,
       "Stopped: no server is checked - tick one in the Location list",
       "Last sync: 13:00:00 via A, +0.250 s", "Next request: none",
       "Tikla 1.0\nStopped: no server is checked - tick one in the Location list\nLast sync: "
       "13:00:00 via A, +0.250 s"},
      // The last sync is when the reply was accepted, or when the clock was set by it, by the
      // clock as it is now: never when the request went out.
      {"a reply accepted two seconds after its request",
       [](SyncRecord& r) {
         // The reply's own time, kT0 + 2 s, becomes the last sync; the record's round trip of 1900
         // ms does not move it back toward the request.
         r.started(kA, kT0);
         r.sent(kT0);
         r.accepted({0, 1900, 1, "", 0.002}, CorrectionFate::kBelowMinimum, kT0 + Sec(2));
       },
       3, 600, SyncState::kInSync, StatusIcon::kInSync, "In sync",
       "Last sync: 13:00:02 via A, +0.002 s", "Next request: none",
       "Tikla 1.0\nIn sync - 13:00:02 via A, +0.002 s"},
      {"the clock set an hour forward by the reply",
       [](SyncRecord& r) {
         // A correction of +3600 s that is still pending when it is accepted.
         r.started(kA, kT0);
         r.sent(kT0);
         r.accepted({3600000, 20, 1, "", 3600}, CorrectionFate::kPending, kT0 + Sec(1));
         r.nextRequestAt(kT0 + Sec(601));
         // The set ends an hour and two seconds after kT0, by the clock as it was set, and that is
         // the last sync, 14:00:02 local; the expected next request, 14:10:01, also lies an hour
         // later than the 13:10:01 it was given as.
         r.correctionEnded(CorrectionFate::kApplied, kT0 + kHour + Sec(2));
       },
       3603, 600, SyncState::kInSync, StatusIcon::kInSync, "In sync",
       "Last sync: 14:00:02 via A, +3600.000 s", "Next request: 14:10:01",
       "Tikla 1.0\nIn sync - 14:00:02 via A, +3600.000 s"},
      // Overdue: three intervals and at least an hour since the last sync, or the start.
      {"an hour without a reply since the start",
       [](SyncRecord& r) { TimeOut(r, kA, kT0 + Sec(3590)); }, 3600, 600, SyncState::kOverdue,
       StatusIcon::kOverdueOrStopped, "Not synchronised since 13:00:00", "Last sync: none yet",
       "Next request: none", "Tikla 1.0\nNot synchronised since 13:00:00"},
      {"a second short of the hour", [](SyncRecord& r) { TimeOut(r, kA, kT0 + Sec(3590)); }, 3599,
       600, SyncState::kNoReply, StatusIcon::kWaitingOrFailed, "No reply from A",
       "Last sync: none yet", "Next request: none", "Tikla 1.0\nNo reply from A"},
      {"two and a half intervals of an hour",
       [](SyncRecord& r) {
         // A sync at kT0 and two time-outs an hour apart; at 9000 s, two and a half intervals have
         // passed, which is over an hour but under three intervals, so the state is not overdue.
         Accept(r, kA, kT0, 0.002);
         TimeOut(r, kA, kT0 + Sec(3600));
         TimeOut(r, kA, kT0 + Sec(7200));
       },
       9000, 3600, SyncState::kNoReply, StatusIcon::kWaitingOrFailed,
       "No reply from A (2 time-outs in a row)", "Last sync: 13:00:00 via A, +0.002 s",
       "Next request: none",
       "Tikla 1.0\nNo reply from A (2 time-outs in a row)\nLast sync: 13:00:00 via A, +0.002 s"},
      {"three intervals of an hour since the last sync, into the next day",
       [](SyncRecord& r) {
         // A sync at 22:00 UTC, 23:00 local; "now" is 01:00:21 UTC on the next day, 3 h 21 s
         // later, which is three intervals of an hour, so the state is overdue; because the day
         // has changed, the texts carry the date.
         Accept(r, kA, kT0 + 10 * kHour, 0.002);
         TimeOut(r, kA, kT0 + 13 * kHour);
         // 02:00 UTC on the next day, shown as 03:00:00 local.
         r.nextRequestAt(kT0 + 14 * kHour);
       },
       13 * 3600 + 21, 3600, SyncState::kOverdue, StatusIcon::kOverdueOrStopped,
       "Not synchronised since 12.12.2026 23:00:00",
       "Last sync: 12.12.2026 23:00:00 via A, +0.002 s", "Next request: 03:00:00",
       "Tikla 1.0\nNot synchronised since 12.12.2026 23:00:00\nLast sync: 12.12.2026 23:00:00 via "
       "A, +0.002 s"},
  };
  // The default locale writes a point as the decimal separator and dates as day.month.year.
  FixedLocale locale;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SyncRecord record;
    c.history(record);
    // The start is kT0, so with no sync yet the overdue time counts from the start.
    const StatusClock clock{kT0, kT0 + Sec(c.nowAfterStartSeconds), kHour, c.intervalSeconds};
    // Only the first line of the version text reaches the tooltip, joined to the state by "\n".
    const SyncStatus s = DescribeStatus(record, clock, locale, "Tikla 1.0\r\nsecond line");
    EXPECT_EQ(s.state, c.state);
    EXPECT_EQ(s.icon, c.icon);
    EXPECT_EQ(s.stateText, c.stateText);
    EXPECT_EQ(s.lastSyncText, c.lastSync);
    EXPECT_EQ(s.nextText, c.next);
    EXPECT_EQ(s.tooltip, c.tooltip);
  }
}

TEST(SyncStatus, TheTooltipKeepsWithinItsLengthAndWholeCharacters) {
  SyncRecord record;
  // A long name made of two-byte characters: the cut may not split one.
  std::string name;
  // Eighty characters of two bytes each in UTF-8, 160 bytes, so the name passes the tooltip's
  // limit.
  for (int i = 0; i < 80; ++i) name += "\u00e9";
  Accept(record, {name, "10.0.0.5"}, kT0, 0.002);
  // A comma as the decimal separator, to show that the correction follows the locale.
  FixedLocale locale(',');
  // With a local offset of 0, the sync at kT0 is shown as 12:00:00.
  const SyncStatus s =
      DescribeStatus(record, {kT0, kT0 + Sec(1), 0, 600}, locale, "Brannholm  Tikla  version 1.0");
  EXPECT_LE(s.tooltip.size(), kMaxTooltip);
  // The length is the limit, or one byte short when a cut at the limit would fall inside a
  // character.
  EXPECT_GE(s.tooltip.size(), kMaxTooltip - 1);
  EXPECT_EQ(s.tooltip.rfind("Brannholm  Tikla  version 1.0\nIn sync - 12:00:00 via \u00e9", 0), 0u);
  // The last two bytes must be one whole "é".
  const std::string tail = s.tooltip.substr(s.tooltip.size() - 2);
  EXPECT_EQ(tail, "\u00e9");
  // The last-sync text is not cut; it ends with the correction in the locale's decimal form.
  EXPECT_EQ(s.lastSyncText.substr(s.lastSyncText.size() - 10), ", +0,002 s");
}

}  // namespace
}  // namespace tikla

namespace tikla::sim {
namespace {

// How many times one event index was reported.
int Count(const std::vector<int>& indexes, int index) {
  return static_cast<int>(std::count(indexes.begin(), indexes.end(), index));
}

// A dead server: after an hour without a reply the state turns overdue and the event is written
// once, however long it lasts; the next accepted reply ends it with its "OK", and a second time
// overdue is reported again.
TEST(SyncStatusDay, OverdueIsReportedOnceAndEndsWithTheNextAcceptedReply) {
  Simulation sim;
  sim.settings("[GENERAL]\r\nINTERVAL=600\r\n");
  sim.setRows({{"A", "10.0.0.5", true}});
  TimeServer& a = sim.serve("10.0.0.5");
  // The server is silent from the start, so no sync is ever recorded and the overdue time counts
  // from the start.
  a.answers = false;
  std::vector<std::string> states;
  sim.start();
  // Set after start(), so it sees only later statuses; a state text is kept only when it differs
  // from the one before.
  sim.form->onStatus = [&states](const SyncStatus& s) {
    if (states.empty() || states.back() != s.stateText) states.push_back(s.stateText);
  };

  // At 3500 s the silence is under an hour, so nothing is reported and the state is no reply.
  sim.run(3500 * 1000);
  EXPECT_EQ(Count(sim.events.indexes(), kEventNotSynchronised), 0);
  EXPECT_EQ(sim.form->Status().state, SyncState::kNoReply);
  EXPECT_EQ(sim.form->Status().icon, StatusIcon::kWaitingOrFailed);

  // By 3700 s an hour and three 600 s intervals have passed since the start.
  sim.run(200 * 1000);
  EXPECT_EQ(sim.form->Status().state, SyncState::kOverdue);
  EXPECT_EQ(sim.form->Status().icon, StatusIcon::kOverdueOrStopped);
  ASSERT_EQ(Count(sim.events.indexes(), kEventNotSynchronised), 1);
  const auto overdue =
      std::find_if(sim.events.reports.begin(), sim.events.reports.end(),
                   [](const Report& r) { return r.index == kEventNotSynchronised; });
  // Since the start, in local time.
  const DateTime startLocal = DateTimeFromCalendar(
      CalendarFromDateTime(Simulation::kStart) +
      (CalendarFromDateTime(sim.clock.localNow()) - CalendarFromDateTime(sim.clock.utcNow())));
  EXPECT_EQ(overdue->label,
            " since " + sim.locale.shortDate(startLocal) + " " + sim.locale.longTime(startLocal));
  // The state text has the time only, because the start falls on the same local day as now.
  EXPECT_EQ(sim.form->Status().stateText,
            "Not synchronised since " + sim.locale.longTime(startLocal));
  EXPECT_EQ(sim.eventLog.ids().back(), 15u);

  // Two more hours of silence add no second report.
  sim.run(2 * 3600 * 1000);
  EXPECT_EQ(Count(sim.events.indexes(), kEventNotSynchronised), 1);

  a.answers = true;
  const size_t oks = static_cast<size_t>(Count(sim.events.indexes(), kEventOk));
  // 700 s is longer than one 600 s interval, so at least one request is answered in it.
  sim.run(700 * 1000);
  EXPECT_EQ(sim.form->Status().state, SyncState::kInSync);
  EXPECT_EQ(sim.form->Status().icon, StatusIcon::kInSync);
  EXPECT_EQ(static_cast<size_t>(Count(sim.events.indexes(), kEventOk)), oks + 1);
  EXPECT_EQ(sim.eventLog.ids().back(), 1u);

  a.answers = false;
  // After the new sync, 3700 s of silence again passes an hour and three intervals, so overdue is
  // reported a second time.
  sim.run(3700 * 1000);
  EXPECT_EQ(Count(sim.events.indexes(), kEventNotSynchronised), 2);
  // The states the front-ends were given, each change once.
  EXPECT_EQ(states.front(), "No reply from A");
  EXPECT_NE(std::find(states.begin(), states.end(), "No reply from A (2 time-outs in a row)"),
            states.end());
  // The state was in sync for one stretch only, and consecutive duplicates were dropped, so "In
  // sync" appears once.
  EXPECT_EQ(std::count(states.begin(), states.end(), "In sync"), 1);
}

// The first start with no settings file: the list's one entry is unchecked, the cycle stops at
// once, and the status says why and what to do.
TEST(SyncStatusDay, AFirstStartWithNoSettingsFileSaysNoServerIsChecked) {
  Simulation sim;
  sim.start();
  sim.run(5 * 1000);
  // With no settings file the list holds a single entry, and that entry is unchecked.
  ASSERT_EQ(sim.w.clbLocation.count(), 1);
  EXPECT_FALSE(sim.w.clbLocation.checked(0));
  EXPECT_EQ(sim.form->Status().state, SyncState::kStopped);
  EXPECT_EQ(sim.form->Status().icon, StatusIcon::kOverdueOrStopped);
  // Status-bar panel 0 holds the state text and panel 2 the next-request text.
  EXPECT_EQ(sim.w.sbStatus.text(0),
            "Stopped: no server is checked - tick one in the Location list");
  EXPECT_EQ(sim.w.sbStatus.text(2), "Next request: none");
}

}  // namespace
}  // namespace tikla::sim
