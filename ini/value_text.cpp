/*
 * Reads and writes the numbers of settings text. parseInteger takes decimal or "0x" hexadecimal
 * into 32 bits, and integerSetting clamps its result to an IntegerRule. parseDecimal checks a
 * number written with a chosen separator and rewrites it in the spelling from_chars reads.
 * formatDecimal prints up to 15 significant digits, in fixed or exponent form. parseWhole, shared
 * by all of them, accepts a number only when it takes the whole text.
 */
#include "ini/value_text.h"

#include <charconv>
#include <cmath>

namespace tikla {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

template <typename T>
std::optional<T> parseWhole(std::string_view text, int base) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // Trailing text fails: for "12a", end stops at 'a'. Empty text fails too, because from_chars
  // then reports an error.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<int32_t> parseInteger(std::string_view text) {
  if (text.size() >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    // The digits are read unsigned and wider than 32 bits so that the range test below can see
    // overflow. "0xFFFFFFFF" reads as 4294967295, and the casts turn it into -1.
    const auto bits = parseWhole<uint64_t>(text.substr(2), 16);
    if (!bits || *bits > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<int32_t>(static_cast<uint32_t>(*bits));
  }
  // from_chars takes no '+'; a second sign after it must still fail.
  if (text.size() >= 2 && text[0] == '+' && isDigit(text[1])) text.remove_prefix(1);
  return parseWhole<int32_t>(text, 10);
}

IntegerValue integerSetting(std::string_view text, const IntegerRule& rule) {
  // Held in 64 bits so that the INT64 markers below fit and compare against the rule's bounds.
  std::optional<int64_t> number = parseInteger(text);
  if (!number) {
    // Only digits after an optional sign: a whole number, just too long for 32 bits.
    std::string_view digits = text;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
      return {rule.fallback, false};
    }
    // "99999999999" fails parseInteger, but it is digits only, so it becomes INT64_MAX and is
    // clamped to rule.max. "-99999999999" becomes INT64_MIN and ends at negativeAs or min.
    number = text[0] == '-' ? INT64_MIN : INT64_MAX;
  }
  if (*number > rule.max) return {rule.max, false};
  if (*number < rule.min)
    return {*number < 0 && rule.negativeAs ? *rule.negativeAs : rule.min, false};
  return {static_cast<int32_t>(*number), true};
}

std::optional<double> parseDecimal(std::string_view text, char decimalSeparator) {
  text = trimBlanks(text);
  // Checked here and handed to from_chars in its own spelling ('.' and no '+').
  std::string plain;
  std::size_t i = 0;
  // A '+' is dropped and a '-' is kept, because from_chars rejects '+'.
  const auto sign = [&] {
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      if (text[i] == '-') plain += '-';
      ++i;
    }
  };
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < text.size() && isDigit(text[i])) plain += text[i++];
    return i - from;
  };

  sign();
  std::size_t mantissaDigits = digits();
  // The chosen separator becomes '.'. With ',', the text " -1,5E+3 " becomes "-1.5e3", which reads
  // as -1500.
  if (i < text.size() && text[i] == decimalSeparator) {
    plain += '.';
    ++i;
    mantissaDigits += digits();
  }
  // A lone sign or separator, such as "-" or ",", has no mantissa digits and is rejected.
  if (mantissaDigits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    plain += 'e';
    ++i;
    sign();
    if (digits() == 0) return std::nullopt;
  }
  // Leftovers fail. With '.' as separator, "1,5" stops at ',' and gives nothing.
  if (i != text.size()) return std::nullopt;

  double value = 0;
  const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  if (error != std::errc() || end != plain.data() + plain.size()) return std::nullopt;
  return value;
}

std::string formatDecimal(double value, char decimalSeparator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";

  // 15 significant digits, rounded: "-d.ddddddddddddddde-XX".
  char buffer[64];
  // Fourteen digits after the point give 15 significant digits. 1234.5 becomes
  // "1.23450000000000e+03".
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
  std::string_view text(buffer, static_cast<std::size_t>(written.ptr - buffer));
  std::string out;
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  const std::size_t e = text.find('e');
  std::string digits(1, text[0]);
  digits += text.substr(2, e - 2);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string_view exponentText = text.substr(e + 1);
  if (exponentText.front() == '+') exponentText.remove_prefix(1);
  const int exponent = parseWhole<int>(exponentText, 10).value_or(0);

  // Exponents below -5 or from 15 up use the E form: 1e-7 gives "1E-7" and 1e15 gives "1E15".
  if (exponent < -5 || exponent >= 15) {
    out += digits[0];
    if (digits.size() > 1) {
      out += decimalSeparator;
      out += digits.substr(1);
    }
    out += 'E';
    out += std::to_string(exponent);
  } else if (exponent < 0) {
    out += '0';
    out += decimalSeparator;
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  } else {
    // 1234.5 has whole = 4 and becomes "1234" + separator + "5". 100 has digits "1", padded with
    // zeros to "100".
    const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole) {
      out += digits;
      out.append(whole - digits.size(), '0');
    } else {
      out += digits.substr(0, whole);
      out += decimalSeparator;
      out += digits.substr(whole);
    }
  }
  return out;
}

}  // namespace tikla
