#pragma once

#include <string>

#include "platform/locale.h"

namespace tikla {

// Regional settings that never depend on the machine: date "dd.mm.yyyy", time "hh:nn:ss" (24 h),
// and a decimal separator the test chooses.
class FixedLocale final : public Locale {
 public:
  explicit FixedLocale(char decimalSeparator = '.') : decimalSeparator_(decimalSeparator) {}

  void setDecimalSeparator(char separator) { decimalSeparator_ = separator; }

  char decimalSeparator() const override { return decimalSeparator_; }
  std::string shortDate(const DateTime& t) const override;
  std::string longTime(const DateTime& t) const override;

 private:
  char decimalSeparator_;
};

}  // namespace tikla
