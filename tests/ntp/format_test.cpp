#include "common/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tikla {
namespace {

TEST(Format, PrintfConversionsOnBothTargets) {
  EXPECT_EQ(Format("#%d, S=%s", 3, "BRHM"), "#3, S=BRHM");
  EXPECT_EQ(Format("%1.1x|%2.2x|%2.2X|%4.4X", 0u, 0xecu, 6u, 0x12345u), "0|ec|06|12345");
  EXPECT_EQ(Format("%.3f", -0.0005), "-0.001");  // C locale: a full stop
  EXPECT_EQ(Format("%g", 0.01), "0.01");
  // The 64-bit and size conversions that the Windows C runtime spells differently.
  EXPECT_EQ(Format("%lld|%llu|%zu", -9000000000LL, 18446744073709551615ULL, size_t{42}),
            "-9000000000|18446744073709551615|42");
  EXPECT_EQ(Format("%s", ""), "");
}

TEST(Format, LongResultIsWhole) {
  const std::string word(5000, 'w');
  const std::string text = Format("<%s>%d", word.c_str(), 7);
  EXPECT_EQ(text, "<" + word + ">7");
}

}  // namespace
}  // namespace tikla
