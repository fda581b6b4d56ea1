/*
 * Connects the program's Clock and Counter interfaces to the POSIX real-time clock, the monotonic
 * clock and the process's TZ setting. Date fields pass between DateTime and struct tm through
 * fromTm and toTm. Before setUtc or setLocal hands fields to clock_settime, isValid refuses any
 * that timegm would normalise. A failed set records errno through setResult, which must run
 * straight after the failing call. timeZone reads the zone back by probing localtime_r across the
 * current year, and PosixTzString turns a rule into a TZ string that setTimeZone installs; the
 * local-time paths call tzset first, so a changed TZ is seen.
 */
#include "platform/posix/posix_clock.h"

#include <stdlib.h>
#include <sys/timex.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tikla {

namespace {

// Milliseconds come from truncating the nanoseconds, so 999,999,999 ns gives 999 and never 1000.
DateTime fromTm(const tm& t, long nanoseconds) {
  return DateTime{t.tm_year + 1900,
                  t.tm_mon + 1,
                  t.tm_mday,
                  t.tm_hour,
                  t.tm_min,
                  t.tm_sec,
                  static_cast<int>(nanoseconds / 1000000)};
}

tm toTm(const DateTime& t) {
  tm out{};
  out.tm_year = t.year - 1900;
  out.tm_mon = t.month - 1;
  out.tm_mday = t.day;
  out.tm_hour = t.hour;
  out.tm_min = t.minute;
  out.tm_sec = t.second;
  // -1 lets mktime decide whether daylight saving applies at that local time; timegm ignores the
  // field.
  out.tm_isdst = -1;
  return out;
}

// Whether the fields form a real date and time (timegm would quietly normalise them).
bool isValid(const DateTime& t) {
  if (t.millisecond < 0 || t.millisecond > 999) return false;
  tm fields = toTm(t);
  // Round trip through timegm and gmtime_r: 30 February comes back as a day in March, so the
  // comparison below fails. Milliseconds are checked above because tm has no field for them.
  const time_t seconds = ::timegm(&fields);
  tm back{};
  if (!::gmtime_r(&seconds, &back)) return false;
  return fromTm(back, 0) == DateTime{t.year, t.month, t.day, t.hour, t.minute, t.second, 0};
}

bool setRealtime(time_t seconds, int milliseconds) {
  timespec ts{};
  ts.tv_sec = seconds;
  // long{} widens before the multiply; isValid keeps milliseconds in 0..999, so tv_nsec stays
  // below 10^9.
  ts.tv_nsec = long{milliseconds} * 1000000;
  return ::clock_settime(CLOCK_REALTIME, &ts) == 0;
}

// "h", "h:mm" or "h:mm:ss", with a leading '-' for negative values.
std::string clockText(int totalSeconds) {
  // The sign is written first and the magnitude formatted after it, so -5400 gives "-1:30".
  std::string text = totalSeconds < 0 ? "-" : "";
  const int magnitude = std::abs(totalSeconds);
  char part[16];
  std::snprintf(part, sizeof part, "%d", magnitude / 3600);
  text += part;
  // Minutes and seconds appear only when needed: 7200 gives "2", 5400 gives "1:30", 3601 gives
  // "1:00:01" (minutes are kept to reach the seconds).
  if (magnitude % 3600 != 0) {
    std::snprintf(part, sizeof part, ":%02d", magnitude / 60 % 60);
    text += part;
  }
  if (magnitude % 60 != 0) {
    std::snprintf(part, sizeof part, ":%02d", magnitude % 60);
    text += part;
  }
  return text;
}

std::optional<std::string> offsetText(int32_t minutes) {
  // Accepts ±1440 minutes inclusive; the seconds passed on stay within ±86400.
  if (minutes < -24 * 60 || minutes > 24 * 60) return std::nullopt;
  return clockText(minutes * 60);
}

std::string zoneName(const std::u16string& name, const char* fallback) {
  std::string kept;
  for (char16_t c : name) {
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
        c == u'+' || c == u'-') {
      kept += static_cast<char>(c);
    }
  }
  // For example, "Central European Standard Time" keeps "CentralEuropeanStandardTime" and becomes
  // "<CentralEuropeanStandardTime>". A name that keeps fewer than three characters gets the
  // fallback, e.g. "<STD>".
  return "<" + (kept.size() >= 3 ? kept : std::string(fallback)) + ">";
}

// "Mm.w.d/time": occurrence w (5 = last) of weekday d in month m.
std::optional<std::string> ruleDateText(const ZoneDate& d) {
  // A non-zero year marks an absolute date, which the M form cannot express; day is the occurrence
  // 1..5 and dayOfWeek counts from 0.
  if (d.year != 0 || d.month < 1 || d.month > 12 || d.day < 1 || d.day > 5 || d.dayOfWeek < 0 ||
      d.dayOfWeek > 6 || d.hour < 0 || d.hour > 23 || d.minute < 0 || d.minute > 59 ||
      d.second < 0 || d.second > 59) {
    return std::nullopt;
  }
  char text[32];
  std::snprintf(text, sizeof text, "M%d.%d.%d/", d.month, d.day, d.dayOfWeek);
  // Example: month 3, day 5, dayOfWeek 0 at 02:00:00 gives "M3.5.0/2".
  return text + clockText((d.hour * 60 + d.minute) * 60 + d.second);
}

std::u16string widen(const char* ascii) {
  std::u16string out;
  // Each byte becomes one code unit; the unsigned char cast stops bytes above 127 from turning
  // negative. A null pointer gives an empty result.
  for (; ascii && *ascii; ++ascii) out += static_cast<char16_t>(static_cast<unsigned char>(*ascii));
  return out;
}

tm localAt(time_t t) {
  tm out{};
  ::localtime_r(&t, &out);
  return out;
}

int daysInMonth(int year, int month) {
  tm probe{};
  probe.tm_year = year - 1900;
  probe.tm_mon = month;  // the month after, day 0: the last day of `month`
  probe.tm_mday = 0;
  // Example: in a leap year, month 2 probes day 0 of March, which timegm normalises to 29
  // February, so the result is 29.
  const time_t seconds = ::timegm(&probe);
  tm back{};
  ::gmtime_r(&seconds, &back);
  return back.tm_mday;
}

// A change of offset: the local time, in the offset before it, at which it happens, as the
// recurring date of its weekday in its month.
ZoneDate recurringDate(time_t at, long offsetBefore) {
  // Adding the old offset to the UTC instant and reading it with gmtime_r gives the wall-clock
  // time just before the change, which is the time a TZ rule date means.
  const time_t shifted = at + offsetBefore;
  tm local{};
  ::gmtime_r(&shifted, &local);
  ZoneDate date;
  date.month = local.tm_mon + 1;
  date.dayOfWeek = local.tm_wday;
  // The last seven days of a month count as occurrence 5 ("last"); otherwise days 1–7 are 1, days
  // 8–14 are 2, and so on. Example: 31 in a 31-day month gives 38 > 31, so 5; day 10 gives 2.
  date.day = local.tm_mday + 7 > daysInMonth(local.tm_year + 1900, date.month)
                 ? 5
                 : (local.tm_mday - 1) / 7 + 1;
  date.hour = local.tm_hour;
  date.minute = local.tm_min;
  date.second = local.tm_sec;
  return date;
}

}  // namespace

std::optional<std::string> PosixTzString(const TimeZoneRule& rule) {
  // Both values are minutes with UTC = local + bias, so a zone one hour east of UTC has bias -60
  // and offset text "-1".
  const auto standardOffset = offsetText(rule.bias + rule.standardBias);
  if (!standardOffset) return std::nullopt;
  std::string tz = zoneName(rule.standardName, "STD") + *standardOffset;
  // Neither date is set: a fixed zone with no daylight part.
  if (rule.daylightDate.month == 0 && rule.standardDate.month == 0) return tz;
  const auto daylightOffset = offsetText(rule.bias + rule.daylightBias);
  const auto daylightStart = ruleDateText(rule.daylightDate);
  const auto standardStart = ruleDateText(rule.standardDate);
  // Example: bias -60, standardBias 0, daylightBias -60, names CET and CEST, dates M3.5.0 02:00
  // and M10.5.0 03:00 give "<CET>-1<CEST>-2,M3.5.0/2,M10.5.0/3".
  if (!daylightOffset || !daylightStart || !standardStart) return std::nullopt;
  return tz + zoneName(rule.daylightName, "DST") + *daylightOffset + "," + *daylightStart + "," +
         *standardStart;
}

DateTime PosixClock::utcNow() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  tm fields{};
  ::gmtime_r(&ts.tv_sec, &fields);
  return fromTm(fields, ts.tv_nsec);
}

DateTime PosixClock::localNow() {
  ::tzset();
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return fromTm(localAt(ts.tv_sec), ts.tv_nsec);
}

int64_t PosixClock::utcNowNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  // The cast to int64_t comes before the multiply, so the product cannot overflow a 32-bit time_t.
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t PosixClock::localNowNs() {
  ::tzset();
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  const tm local = localAt(ts.tv_sec);
  // Local nanoseconds are UTC shifted by tm_gmtoff, the seconds east of UTC (e.g. +3600 for an
  // hour east).
  return (static_cast<int64_t>(ts.tv_sec) + local.tm_gmtoff) * 1000000000 + ts.tv_nsec;
}

SplitStep SplitForAdjtime(int64_t ns) {
  // Integer division truncates toward zero: -1,250,000,000 gives -1 s and -250,000,000 ns, and the
  // fix-up below turns that into -2 s and 750,000,000 ns.
  SplitStep split{ns / 1000000000, ns % 1000000000};
  if (split.nanoseconds < 0) {
    split.nanoseconds += 1000000000;
    --split.seconds;
  }
  return split;
}

bool PosixClock::stepBy(int64_t ns, bool) {
  const SplitStep split = SplitForAdjtime(ns);
  timex step{};
  // ADJ_SETOFFSET adds the value to the clock instead of setting it; ADJ_NANO makes the tv_usec
  // field carry nanoseconds.
  step.modes = ADJ_SETOFFSET | ADJ_NANO;
  step.time.tv_sec = static_cast<time_t>(split.seconds);
  step.time.tv_usec = static_cast<suseconds_t>(split.nanoseconds);  // with ADJ_NANO
  return setResult(::clock_adjtime(CLOCK_REALTIME, &step) >= 0);
}

bool PosixClock::setResult(bool ok) {
  // errno is read here, so this must run directly after the failing call, with nothing in between
  // that could change errno.
  if (!ok) lastSetError_ = {errno, std::strerror(errno)};
  return ok;
}

bool PosixClock::setUtc(const DateTime& t) {
  // Fields that fail the check return false without recording an error, so lastSetError keeps its
  // previous value.
  if (!isValid(t)) return false;
  tm fields = toTm(t);
  return setResult(setRealtime(::timegm(&fields), t.millisecond));
}

bool PosixClock::setLocal(const DateTime& t) {
  if (!isValid(t)) return false;
  ::tzset();
  tm fields = toTm(t);
  // mktime reads the fields as local time in the current TZ; -1 means that time cannot be
  // represented.
  const time_t seconds = ::mktime(&fields);
  if (seconds == -1) return false;
  return setResult(setRealtime(seconds, t.millisecond));
}

TimeZoneRule PosixClock::timeZone() {
  ::tzset();
  const time_t now = ::time(nullptr);
  const int year = localAt(now).tm_year + 1900;
  tm newYear{};
  newYear.tm_year = year - 1900;
  newYear.tm_mday = 1;
  // The year's bounds are midnight UTC of 1 January of the current local year and of the next one.
  const time_t yearStart = ::timegm(&newYear);
  newYear.tm_year += 1;
  const time_t yearEnd = ::timegm(&newYear);

  // Offsets change at most a few times a year: sample weekly, then narrow each change down to
  // its second.
  TimeZoneRule rule;
  bool haveStandard = false;
  bool haveDaylight = false;
  // Keeps only the first standard and the first daylight state seen. daylightBias holds the
  // absolute daylight bias until the end of this method makes it relative to bias.
  const auto note = [&](const tm& local) {
    const auto minutes = static_cast<int32_t>(local.tm_gmtoff / 60);
    if (local.tm_isdst > 0 && !haveDaylight) {
      haveDaylight = true;
      rule.daylightBias = -minutes;  // made relative to the bias below
      rule.daylightName = widen(local.tm_zone);
    } else if (local.tm_isdst == 0 && !haveStandard) {
      haveStandard = true;
      rule.bias = -minutes;
      rule.standardName = widen(local.tm_zone);
    }
  };
  constexpr time_t kWeek = 7 * 24 * 3600;
  tm before = localAt(yearStart);
  note(before);
  // Each sample compares the end of a week with its start; the last step is cut short at yearEnd.
  for (time_t t = yearStart; t < yearEnd; t += kWeek) {
    const time_t next = std::min<time_t>(t + kWeek, yearEnd);
    const tm after = localAt(next);
    note(after);
    if (after.tm_gmtoff != before.tm_gmtoff || after.tm_isdst != before.tm_isdst) {
      time_t low = t;  // still the old offset
      time_t high = next;
      // The search keeps low in the old state and high in the new one, so it ends with high at the
      // first second of the new offset. A week takes about 20 probes.
      while (high - low > 1) {
        const time_t mid = low + (high - low) / 2;
        const tm probe = localAt(mid);
        if (probe.tm_gmtoff == before.tm_gmtoff && probe.tm_isdst == before.tm_isdst) {
          low = mid;
        } else {
          high = mid;
        }
      }
      const ZoneDate date = recurringDate(high, before.tm_gmtoff);
      // Entering daylight saving makes this the daylight start; otherwise it is the return to
      // standard time.
      if (localAt(high).tm_isdst > 0) {
        rule.daylightDate = date;
      } else {
        rule.standardDate = date;
      }
    }
    before = after;
  }
  if (!haveStandard) {
    // Daylight saving all year: take it as the standard offset.
    rule.bias = rule.daylightBias;
    rule.standardName = rule.daylightName;
  }
  // Example: a standard gmtoff of 3600 gives bias -60; a daylight gmtoff of 7200 gives -120, which
  // is stored as -60 relative to bias.
  rule.daylightBias = haveDaylight && haveStandard ? rule.daylightBias - rule.bias : 0;
  // A rule is kept only when both transitions were found.
  if (rule.daylightDate.month == 0 || rule.standardDate.month == 0) {
    rule.daylightDate = {};
    rule.standardDate = {};
  }
  return rule;
}

bool PosixClock::setTimeZone(const TimeZoneRule& rule) {
  const auto tz = PosixTzString(rule);
  if (!tz) return false;
  // The third argument replaces an existing TZ; only this process's environment changes.
  if (::setenv("TZ", tz->c_str(), 1) != 0) return false;
  ::tzset();
  return true;
}

bool PosixCounter::frequency(int64_t& countsPerSecond) {
  // read returns nanoseconds, so the rate is fixed at 10^9 per second.
  countsPerSecond = 1000000000;
  return true;
}

int64_t PosixCounter::read() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace tikla
