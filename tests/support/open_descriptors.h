#pragma once

#include <cstddef>
#include <filesystem>

namespace testsupport {

// Open file descriptors of this process, the one that lists them included:
// compare two counts, never a count with a number.
inline std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    static_cast<void>(entry);
    ++count;
  }
  return count;
}

}  // namespace testsupport
