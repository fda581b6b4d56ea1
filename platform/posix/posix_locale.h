#pragma once

#include <string>

#include "platform/locale.h"

namespace tikla {

// The user's locale as the program set it up (setlocale(LC_ALL, "") in main): the decimal point of
// LC_NUMERIC, dates by strftime "%x" and times by "%X" of LC_TIME.
class PosixLocale final : public Locale {
 public:
  char decimalSeparator() const override;
  std::string shortDate(const DateTime& t) const override;
  std::string longTime(const DateTime& t) const override;
};

}  // namespace tikla
