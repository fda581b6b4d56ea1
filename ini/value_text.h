#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tikla {

// Numbers as the settings file and the operator write them.

// Decimal text with an optional sign, in the 32-bit range; or, from 3 characters on, "0x"/"0X"
// and up to 8 hexadecimal digits (0xFFFFFFFF is -1). Nothing for any other text.
std::optional<int32_t> parseInteger(std::string_view text);

// How an integer setting is read: its range, the value of text that is no number, and the value
// of a negative number below the range (the value the field gives a typed negative number), where
// that is not the range's lower end.
struct IntegerRule {
  int32_t fallback;
  int32_t min = INT32_MIN;
  int32_t max = INT32_MAX;
  std::optional<int32_t> negativeAs;
};

// The value a stored text gives under `rule`, and whether the text was a valid value: a number
// (parseInteger) within the range. A number below the range gives `negativeAs` when it is
// negative and there is one, else `min`; one above it gives `max`. A decimal number too long for
// 32 bits lies beyond the range on its sign's side. Any other text gives `fallback`.
struct IntegerValue {
  int32_t value;
  bool valid;
};
IntegerValue integerSetting(std::string_view text, const IntegerRule& rule);

// A decimal number with `decimalSeparator` as its only separator: optional sign, digits with at
// most one separator, optional exponent ("E-5"); blanks around it are allowed. Nothing for any
// other text, so "0.01" is no number where the separator is ','.
std::optional<double> parseDecimal(std::string_view text, char decimalSeparator);

// The general format with up to 15 significant digits: "0.01", "1234.5", "-2", "1E-7", "1E15".
std::string formatDecimal(double value, char decimalSeparator);

}  // namespace tikla
