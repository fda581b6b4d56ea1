#pragma once

#include <string>

#include "common/date_time.h"

namespace tikla {

// The user's regional settings that the log and the settings file use.
class Locale {
 public:
  virtual ~Locale() = default;
  virtual char decimalSeparator() const = 0;
  // The date in the system's short date format, and the time in its long time format.
  virtual std::string shortDate(const DateTime& t) const = 0;
  virtual std::string longTime(const DateTime& t) const = 0;
};

}  // namespace tikla
