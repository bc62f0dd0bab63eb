/*
 * Narrows long to int and double to float, testing the range before the cast.
 */
#include "unidata/number_clamp.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace unidata {

int ClampToInt(long value) { return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX)); }

float ClampToFloat(double value) {
  constexpr double kFloatOverflow = 0x1.ffffffp127;  // halfway between FLT_MAX and 2^128
  // The tie itself rounds to infinity, hence >=; a NaN compares false and stays NaN.
  if (std::fabs(value) >= kFloatOverflow) {
    const float infinity = std::numeric_limits<float>::infinity();
    return value > 0.0 ? infinity : -infinity;
  }
  return static_cast<float>(value);
}

}  // namespace unidata
