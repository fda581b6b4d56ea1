#pragma once

#include <string>

#include "platform/locale.h"

namespace tikla {

// The user's regional settings: LOCALE_SDECIMAL, the short date format and the long time format.
class Win32Locale final : public Locale {
 public:
  char decimalSeparator() const override;
  std::string shortDate(const DateTime& t) const override;
  std::string longTime(const DateTime& t) const override;
};

}  // namespace tikla
