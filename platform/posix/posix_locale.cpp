#include "platform/posix/posix_locale.h"

#include <time.h>

#include <clocale>

namespace tikla {

namespace {

std::string format(const char* pattern, const DateTime& t) {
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
  const size_t length = ::strftime(text, sizeof text, pattern, &fields);
  return std::string(text, length);
}

}  // namespace

char PosixLocale::decimalSeparator() const {
  const lconv* numeric = std::localeconv();
  const char* point = numeric ? numeric->decimal_point : nullptr;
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
