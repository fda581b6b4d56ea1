/*
 * Reads and writes a spin edit's number through its text. Only setValue keeps the number within
 * minValue and maxValue.
 */
#include "app/controls.h"

#include <algorithm>
#include <charconv>

namespace tikla::ui {

int SpinEdit::value() const {
  const std::string t = text();
  long long v = 0;
  const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), v);
  // Text that is empty, not a number, or has anything after the digits gives minValue. "12x" and
  // "+5" both give minValue, and "-5" stays -5 even when minValue is 1.
  if (error != std::errc() || end != t.data() + t.size() || t.empty()) return minValue();
  return static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

void SpinEdit::setValue(long long v) {
  setText(std::to_string(std::clamp<long long>(v, minValue(), maxValue())));
}

}  // namespace tikla::ui
