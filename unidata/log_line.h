#pragma once

#include <iostream>
#include <string>

namespace unidata {

// Writes one diagnostic line to standard output in a single call, then
// flushes, so lines of devices on different host threads never interleave.
inline void LogLine(std::string text) {
  text.push_back('\n');
  std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
  std::cout.flush();
}

}  // namespace unidata
