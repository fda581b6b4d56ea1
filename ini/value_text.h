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

// A decimal number with `decimalSeparator` as its only separator: optional sign, digits with at
// most one separator, optional exponent ("E-5"); blanks around it are allowed. Nothing for any
// other text, so "0.01" is no number where the separator is ','.
std::optional<double> parseDecimal(std::string_view text, char decimalSeparator);

// The general format with up to 15 significant digits: "0.01", "1234.5", "-2", "1E-7", "1E15".
std::string formatDecimal(double value, char decimalSeparator);

}  // namespace tikla
