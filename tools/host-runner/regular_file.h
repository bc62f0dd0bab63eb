#pragma once

#include <cstddef>
#include <string>

namespace runner {

// The whole content of a file the runner reads (the configuration, the
// cache), taken only from a regular file: a FIFO would hold the program
// until a writer comes, and a device such as /dev/zero never ends.
struct FileRead {
  enum class Status { kOk, kMissing, kDirectory, kNotRegular, kTooLarge, kFailed };
  Status status = Status::kFailed;
  std::string bytes;  // with kOk
  std::string error;  // the system's reason with kMissing and kFailed
};

// Reads at most `max_bytes`; a larger file is kTooLarge.
FileRead ReadRegularFile(const std::string& path, std::size_t max_bytes);

}  // namespace runner
