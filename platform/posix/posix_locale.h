#pragma once

#include <locale.h>

#include <string>

#include "platform/locale.h"

namespace tikla {

// A locale read through its own handle, never installed process-wide: the program's number
// formatting relies on the global "C" locale. The decimal point of LC_NUMERIC, dates by strftime
// "%x" and times by "%X" of LC_TIME.
class PosixLocale final : public Locale {
 public:
  // `name` as newlocale() takes it: "" is the user's (LC_ALL, LC_* and LANG). A name the system
  // does not know gives the "C" locale, as setlocale() would have left it.
  explicit PosixLocale(const std::string& name = "");
  ~PosixLocale() override;
  PosixLocale(const PosixLocale&) = delete;
  PosixLocale& operator=(const PosixLocale&) = delete;

  char decimalSeparator() const override;
  std::string shortDate(const DateTime& t) const override;
  std::string longTime(const DateTime& t) const override;

 private:
  std::string format(const char* pattern, const DateTime& t) const;

  locale_t locale_;
};

}  // namespace tikla
