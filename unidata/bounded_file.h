#pragma once

#include <cstddef>
#include <string>

#include "unidata/unique_fd.h"

namespace unidata {

// Files read whole (a signal file, a register map, a desk program's input)
// are taken from regular files only: a FIFO would hold the reader until a
// writer comes, a device such as /dev/zero never ends, and a directory holds
// no text. What is checked is the file that was opened, not the name.
enum class FileStatus { kOk, kMissing, kDirectory, kNotRegular, kTooLarge, kFailed };

// A regular file opened for reading, never waiting on the way.
struct OpenedFile {
  FileStatus status = FileStatus::kFailed;
  UniqueFd fd;        // with kOk
  std::string error;  // the system's reason with kMissing and kFailed
};
OpenedFile OpenRegularFile(const std::string& path) noexcept;

// The whole content of a regular file.
struct FileRead {
  using Status = FileStatus;
  Status status = Status::kFailed;
  std::string bytes;  // with kOk
  std::string error;  // the system's reason with kMissing and kFailed
};
// Reads at most `max_bytes`; a larger file, or one that grows past the limit
// while it is read, is kTooLarge.
FileRead ReadRegularFile(const std::string& path, std::size_t max_bytes) noexcept;

// What a reader calls a kind of file in its messages.
struct FileKind {
  std::string the;  // "the register map"
  std::string a;    // "a register map"
};

// The message for a file that could not be read, beginning with its path:
// "map.ini: is a directory, not a register map". `max_bytes` is the limit
// the file was read with. Empty for kOk.
std::string FileReadError(const std::string& path, FileStatus status, const std::string& reason,
                          const FileKind& kind, std::size_t max_bytes);

// The file's bytes, or its message in `error`; both in one step for readers
// that treat every failure alike.
struct FileText {
  bool ok = false;
  std::string bytes;
  std::string error;
};
FileText ReadRegularText(const std::string& path, std::size_t max_bytes,
                         const FileKind& kind) noexcept;

}  // namespace unidata
