/*
 * Formats dates as day.month.year and times as hours:minutes:seconds, each field zero-padded to a
 * fixed width, through a 32-byte buffer.
 */
#include "platform/fake/fixed_locale.h"

#include <cstdio>

namespace tikla {

std::string FixedLocale::shortDate(const DateTime& t) const {
  char text[32];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d", t.day, t.month, t.year);
  return text;
}

std::string FixedLocale::longTime(const DateTime& t) const {
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return text;
}

}  // namespace tikla
