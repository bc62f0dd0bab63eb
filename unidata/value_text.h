#pragma once

#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace unidata {

// A float as the alarm texts show it: nine significant digits in general
// form ("%.9g"), so 12.3f reads 12.3000002 and 1e10f reads 1e+10; infinities
// and NaN read inf, -inf, nan and -nan. Formatted without a stream or a
// locale, since a round formats several of these per signal.
inline std::string ValueText(float value) {
  // Longest text: sign, nine digits, point, "e-", two exponent digits.
  std::array<char, 24> buffer{};
  char* const first = buffer.data();
  char* const last = first + buffer.size();
  std::to_chars_result result{};
  // Whole numbers below 1e9 read as their digits in general form too, and the
  // integer conversion is several times cheaper; -0 keeps its sign below.
  const bool whole = std::fabs(value) < 1e9F && std::trunc(value) == value;
  if (whole && !(value == 0.0F && std::signbit(value))) {
    result = std::to_chars(first, last, static_cast<long>(value));
  } else {
    result = std::to_chars(first, last, value, std::chars_format::general, 9);
  }
  if (result.ec != std::errc()) return {};  // cannot happen: the buffer fits every float
  return std::string(first, result.ptr);
}

}  // namespace unidata
