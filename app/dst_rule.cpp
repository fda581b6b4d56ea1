// The daylight-saving flags and rule of the maker's own servers.
#include "ntp/dst_rule.h"
#include "app/main_form.h"

namespace tikla {

namespace {

// Only the recurring form's month, weekday, occurrence and hour come from the server; the other
// members keep what the platform holds.
void TakeRecurringDate(ZoneDate& into, const ZoneDate& from) {
  into.month = from.month;
  into.dayOfWeek = from.dayOfWeek;
  into.day = from.day;
  into.hour = from.hour;
}

}  // namespace

void TfoMain::ApplyDstRule(const std::string& reference, const uint8_t* rule) {
  const char flags = reference.size() > 3 ? reference[3] : ' ';
  const DstInfo info = DecodeDstRule(flags, rule, s_.clock.localNow().year);
  if (info.kind == DstInfo::Kind::NoInformation) {
    c_.cbDST.setChecked(false);  // as the operator's click would, this stores LOCAL
    c_.cbDST.setEnabled(false);
    return;
  }
  c_.cbDST.setEnabled(true);
  LT = info.localTime;
  TimeZoneRule zone = s_.clock.timeZone();
  // A rule that names no real date (month 13, 31 April, hour 24) is never installed.
  if (!operator_.installDstRule || info.kind != DstInfo::Kind::Rule) return;
  TakeRecurringDate(zone.daylightDate, info.daylightDate);
  TakeRecurringDate(zone.standardDate, info.standardDate);
  zone.daylightBias = info.daylightBias;
  s_.clock.setTimeZone(zone);
}

}  // namespace tikla
