/*
 * Turns doubles into their shortest round-trip text and such a text into a JSON value.
 */
#include "tools/desk/number_text.h"

#include <charconv>
#include <cmath>

namespace desk {

namespace {

template <typename T>
std::string Shortest(T number) {
  char text[64];
  const auto [end, ec] = std::to_chars(text, text + sizeof(text), number);
  return ec == std::errc() ? std::string(text, end) : std::string();
}

std::optional<std::string> NotFinite(double number) {
  if (std::isnan(number)) return std::nullopt;
  return std::string(number < 0 ? "-inf" : "inf");
}

}  // namespace

std::optional<std::string> FloatText(double number) {
  if (!std::isfinite(number)) return NotFinite(number);
  // Narrowing drops digits that a float cannot hold: 23.399999618530273 becomes the float nearest
  // 23.4 and prints as "23.4".
  const auto narrow = static_cast<float>(number);
  return std::isfinite(narrow) ? Shortest(narrow) : Shortest(number);
}

std::optional<std::string> NumberText(double number) {
  if (!std::isfinite(number)) return NotFinite(number);
  const auto narrow = static_cast<float>(number);
  // The cast back shows whether narrowing lost anything: 0.5 is exact and takes the float's text,
  // while the double 0.1 is not and takes the double's.
  return static_cast<double>(narrow) == number ? Shortest(narrow) : Shortest(number);
}

std::string JsonValue(const std::optional<std::string>& text) {
  if (!text) return "null";
  if (*text == "inf" || *text == "-inf") return '"' + *text + '"';
  return *text;
}

}  // namespace desk
