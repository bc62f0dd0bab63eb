// The value texts must read exactly as boost::lexical_cast made them through
// a stream, which is what the alarm texts have always shown.
#include "unidata/value_text.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include <gtest/gtest.h>
#include <boost/lexical_cast.hpp>

namespace {

std::string StreamText(float value) { return boost::lexical_cast<std::string>(value); }

float FromBits(std::uint32_t bits) {
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

TEST(ValueText, SameAsTheStreamConversionAtTheEdges) {
  using Limits = std::numeric_limits<float>;
  const float cases[] = {0.0F, -0.0F, Limits::denorm_min(), -Limits::denorm_min(),
                         FromBits(0x007FFFFFU), Limits::min(), Limits::max(), -Limits::max(),
                         Limits::lowest(), Limits::epsilon(), Limits::infinity(),
                         -Limits::infinity(), Limits::quiet_NaN(), -Limits::quiet_NaN(),
                         FromBits(0x7F800001U), FromBits(0xFFC00001U),
                         // Integers, on both sides of the nine digits that the text shows.
                         1.0F, -1.0F, 7.0F, 55.0F, 100.0F, 65535.0F, 16777216.0F, 16777217.0F,
                         123456789.0F, 999999999.0F, 1e9F, 1e10F, -4294967296.0F,
                         // Values with nine significant digits, and where the general form
                         // switches between fixed and exponent notation.
                         12.3F, 0.1F, 0.123456789F, 1.23456789F, 98765.4321F, 0.0001F, 0.00001F,
                         0.000123456789F, 99999999.5F, 1e-38F, 3.40282e38F, -2.5F, 22.0F, 21.0F};
  for (const float value : cases) {
    EXPECT_EQ(unidata::ValueText(value), StreamText(value)) << std::hexfloat << value;
  }
}

TEST(ValueText, SameAsTheStreamConversionForRandomBitPatterns) {
  std::mt19937 bits(20261218U);
  for (int i = 0; i < 1000000; ++i) {
    const float value = FromBits(static_cast<std::uint32_t>(bits()));
    const std::string text = unidata::ValueText(value);
    if (text != StreamText(value)) {
      ADD_FAILURE() << std::hexfloat << value << ": " << text << " vs " << StreamText(value);
      break;
    }
  }
}

TEST(ValueText, SameAsTheStreamConversionForRandomWholeNumbers) {
  std::mt19937 draw(7U);
  std::uniform_int_distribution<long> whole(-1'100'000'000L, 1'100'000'000L);
  for (int i = 0; i < 200000; ++i) {
    const float value = static_cast<float>(whole(draw) >> (i % 31));
    const std::string text = unidata::ValueText(value);
    if (text != StreamText(value)) {
      ADD_FAILURE() << std::hexfloat << value << ": " << text << " vs " << StreamText(value);
      break;
    }
  }
}

}  // namespace
