/*
 * Checks the text conversions for setting values against tables of cases: parseInteger,
 * parseDecimal with a given decimal separator, formatDecimal, and integerSetting, which clamps a
 * parsed value to an IntegerRule and reports whether the text was valid. Each failing expectation
 * prints the case's text, so one run shows every case that is wrong.
 */
#include "ini/value_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace tikla {
namespace {

// An empty expected value means the text must be rejected.
struct IntegerCase {
  const char* text;
  std::optional<int32_t> expected;
};

// Accepted forms are decimal with one optional sign, or 0x/0X hex up to 32 bits. Hex above
// 0x7FFFFFFF wraps into the negatives, so 0xFFFFFFFF gives -1, while decimal 2147483648 is
// rejected outright. Blanks, signs after 0x and trailing letters are all refused.
TEST(ParseInteger, DecimalOrHexOrNothing) {
  const IntegerCase cases[] = {
      {"60", 60},
      {"0x3C", 60},
      {"0X3c", 60},
      {"0x003C", 60},
      {"259", 259},  // callers take the bits they need
      {"-5", -5},
      {"+7", 7},
      {"0", 0},
      {"2147483647", std::numeric_limits<int32_t>::max()},
      {"-2147483648", std::numeric_limits<int32_t>::min()},
      {"0xFFFFFFFF", -1},
      {"2147483648", std::nullopt},
      {"0x100000000", std::nullopt},
      {"yes", std::nullopt},
      {"", std::nullopt},
      {"0x", std::nullopt},  // too short to be hexadecimal, and no decimal
      {"0xG1", std::nullopt},
      {"0x-1", std::nullopt},
      {"0x+1", std::nullopt},
      {"12abc", std::nullopt},
      {"1.5", std::nullopt},
      {"+-1", std::nullopt},
      {"--1", std::nullopt},
      {"+", std::nullopt},
      {" 1", std::nullopt},
      {"$3C", std::nullopt},
  };
  for (const IntegerCase& c : cases) EXPECT_EQ(parseInteger(c.text), c.expected) << c.text;
}

struct DecimalCase {
  const char* text;
  char separator;
  std::optional<double> expected;
};

// Only the given separator counts, so "0,01" under '.' fails instead of reading as 0 or 1. Blanks
// around the number and an exponent are allowed. Hex, inf, nan and values that overflow a double,
// such as 1e999, are rejected.
TEST(ParseDecimal, OnlyTheLocaleSeparator) {
  const DecimalCase cases[] = {
      {"0.01", '.', 0.01},
      {"0,01", ',', 0.01},
      {"0,01", '.', std::nullopt},  // written under a comma locale, read under a point locale
      {"0.01", ',', std::nullopt},
      {" 1.5 ", '.', 1.5},
      {"-2", '.', -2.0},
      {"+2", '.', 2.0},
      {"1E-5", '.', 1e-5},
      {"1,5e3", ',', 1500.0},
      {"2e+2", '.', 200.0},
      {".5", '.', 0.5},
      {"5.", '.', 5.0},
      {"", '.', std::nullopt},
      {" ", '.', std::nullopt},
      {".", '.', std::nullopt},
      {"-", '.', std::nullopt},
      {"1e", '.', std::nullopt},
      {"e5", '.', std::nullopt},
      {"1.2.3", '.', std::nullopt},
      {"1,000.5", '.', std::nullopt},
      {"abc", '.', std::nullopt},
      {"0x10", '.', std::nullopt},
      {"inf", '.', std::nullopt},
      {"nan", '.', std::nullopt},
      {"1e999", '.', std::nullopt},
      {"--1", '.', std::nullopt},
  };
  for (const DecimalCase& c : cases) {
    EXPECT_EQ(parseDecimal(c.text, c.separator), c.expected) << c.text << " " << c.separator;
  }
}

struct FormatCase {
  double value;
  char separator;
  const char* expected;
};

// The cases pin the format: 15 significant digits, no trailing zeros, and "E" with no plus sign or
// padding. Plain notation is used from 1e-5 up to below 1e15, and -0.0 prints as "0".
TEST(FormatDecimal, GeneralFormatWith15Digits) {
  const FormatCase cases[] = {
      {0.01, '.', "0.01"},
      {0.01, ',', "0,01"},
      {0.0, '.', "0"},
      {-0.0, '.', "0"},
      {1234.5, '.', "1234.5"},
      {-2.0, '.', "-2"},
      {100.0, '.', "100"},
      {0.1 + 0.2, '.', "0.3"},
      {1.0 / 3, '.', "0.333333333333333"},
      {2.0 / 3, ',', "0,666666666666667"},
      {123456789012345.0, '.', "123456789012345"},
      {1e-5, '.', "0.00001"},
      {-1.5e-5, ',', "-0,000015"},
      {1e-6, '.', "1E-6"},
      {1.5e-7, ',', "1,5E-7"},
      {1e15, '.', "1E15"},
      {1.25e20, '.', "1.25E20"},
      {999999999999999.9, '.', "1E15"},  // rounding to 15 digits carries into the exponent
  };
  for (const FormatCase& c : cases) EXPECT_EQ(formatDecimal(c.value, c.separator), c.expected);
}

// Fifteen digits are enough for these particular values to read back to the same double with
// either separator.
TEST(FormatDecimal, FifteenDigitsRoundTrip) {
  const double values[] = {
      0.123456789012345, 123456.789012345, 9.87654321098765e-3, -4.2, 1e-10, 98765432109876.5, 0.01,
      3.14159265358979};
  for (const char separator : {'.', ','}) {
    for (const double v : values) {
      const std::string text = formatDecimal(v, separator);
      EXPECT_EQ(parseDecimal(text, separator), v) << text;
    }
  }
}

// An integer setting within its rule: out of the range on either side, a negative number, a
// number too long for 32 bits, and text that is no number.
TEST(IntegerSetting, ValueByTheRuleAndWhetherTheTextWasValid) {
  struct Case {
    const char* text;
    int32_t value;
    bool valid;
  };
  // By the cases, unparseable text gives 0, anything above 9999999 gives 9999999, and a negative
  // gives 60. "0xFFFFFFFF" parses as -1 and so counts as negative. "4294967296" is too long for 32
  // bits but still clamps by its sign.
  const IntegerRule error{0, 0, 9999999, 60};
  const Case cases[] = {
      {"0", 0, true},
      {"9999999", 9999999, true},
      {"0x10", 16, true},
      {"+5", 5, true},
      {"10000000", 9999999, false},
      {"4294967296", 9999999, false},
      {"-7", 60, false},
      {"-4294967296", 60, false},
      {"0xFFFFFFFF", 60, false},
      {"ten", 0, false},
      {"", 0, false},
      {"1e3", 0, false},
      {"-", 0, false},
      {"5 ", 0, false},
  };
  for (const Case& c : cases) {
    const IntegerValue v = integerSetting(c.text, error);
    EXPECT_EQ(v.value, c.value) << c.text;
    EXPECT_EQ(v.valid, c.valid) << c.text;
  }
  // Without a value for negatives, below the range is its lower end.
  EXPECT_EQ(integerSetting("0", {60, 1, 999999, std::nullopt}).value, 1);
  EXPECT_EQ(integerSetting("-5", {60, 1, 999999, std::nullopt}).value, 1);
  // INT32_MIN sits exactly at the lower end, so it is valid rather than below the range.
  EXPECT_TRUE(integerSetting("-2147483648", {1, INT32_MIN, INT32_MAX, std::nullopt}).valid);
}

}  // namespace
}  // namespace tikla
