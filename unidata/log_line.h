#pragma once

#include <array>
#include <charconv>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

namespace unidata {

// Writes one diagnostic line to standard output in a single call, then
// flushes, so lines of devices on different host threads never interleave.
inline void LogLine(std::string text) {
  text.push_back('\n');
  std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
  std::cout.flush();
}

// The same for a short fixed text followed by a number, made on the stack:
// the line of every round costs no string of its own.
inline void LogLine(std::string_view prefix, std::size_t number) {
  std::array<char, 64> line{};
  constexpr std::size_t kDigits = 20;  // the most that a 64-bit count has
  if (prefix.size() + kDigits + 1 > line.size()) {
    LogLine(std::string(prefix) + std::to_string(number));
    return;
  }
  std::memcpy(line.data(), prefix.data(), prefix.size());
  char* const end =
      std::to_chars(line.data() + prefix.size(), line.data() + line.size(), number).ptr;
  *end = '\n';
  std::cout.write(line.data(), end + 1 - line.data());
  std::cout.flush();
}

}  // namespace unidata
