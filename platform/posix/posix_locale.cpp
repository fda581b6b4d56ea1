#include "platform/posix/posix_locale.h"

#include <langinfo.h>
#include <time.h>

namespace tikla {

PosixLocale::PosixLocale(const std::string& name)
    : locale_(::newlocale(LC_ALL_MASK, name.c_str(), locale_t{})) {
  if (locale_ == locale_t{}) locale_ = ::newlocale(LC_ALL_MASK, "C", locale_t{});
}

PosixLocale::~PosixLocale() {
  if (locale_ != locale_t{}) ::freelocale(locale_);
}

std::string PosixLocale::format(const char* pattern, const DateTime& t) const {
  tm fields{};
  fields.tm_year = t.year - 1900;
  fields.tm_mon = t.month - 1;
  fields.tm_mday = t.day;
  fields.tm_hour = t.hour;
  fields.tm_min = t.minute;
  fields.tm_sec = t.second;
  // Fills in the weekday and day of the year that some formats show.
  tm normalised = fields;
  const time_t seconds = ::timegm(&normalised);
  ::gmtime_r(&seconds, &fields);
  char text[128];
  const size_t length = ::strftime_l(text, sizeof text, pattern, &fields, locale_);
  return std::string(text, length);
}

char PosixLocale::decimalSeparator() const {
  const char* point = ::nl_langinfo_l(RADIXCHAR, locale_);
  // A separator of more than one byte (some UTF-8 locales) has no single-character form.
  if (!point || point[0] == '\0' || point[1] != '\0') return '.';
  return point[0];
}

std::string PosixLocale::shortDate(const DateTime& t) const {
  return format("%x", t);
}

std::string PosixLocale::longTime(const DateTime& t) const {
  return format("%X", t);
}

}  // namespace tikla
