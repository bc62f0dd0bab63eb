/*
 * Builds a CLI11 validator that both checks an option's text and rewrites it before CLI11 converts
 * it.
 */
#include "tools/command-line/decimal_option.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace commandline {

CLI::Validator DecimalIn(long long min, long long max) {
  const std::string range = std::to_string(min) + ".." + std::to_string(max);
  return CLI::Validator(
      [min, max, range](std::string& text) -> std::string {
        // 18 digits always fit a long long, and no option takes more.
        const bool digits = !text.empty() && text.size() <= 18 &&
                            std::all_of(text.begin(), text.end(), [](char ch) {
                              return std::isdigit(static_cast<unsigned char>(ch)) != 0;
                            });
        // Text refused above becomes min - 1, so the range test below rejects it too; min must
        // exceed LLONG_MIN.
        const long long value = digits ? std::stoll(text) : min - 1;
        if (value < min || value > max) return "'" + text + "' is not an integer in " + range;
        // With 1..100, "010" is handed on as "10"; the empty string returned tells CLI11 it
        // passed.
        text = std::to_string(value);
        return std::string();
      },
      "");
}

}  // namespace commandline
