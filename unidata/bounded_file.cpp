#include "unidata/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace unidata {

namespace {

// The XSI strerror_r returns a status, the GNU one the text; either way the
// text is the thread's own, unlike strerror's.
[[maybe_unused]] const char* ErrorText(int status, const char* buffer) {
  return status == 0 ? buffer : "unknown error";
}
[[maybe_unused]] const char* ErrorText(const char* text, const char* /*buffer*/) { return text; }

std::string SystemReason(int error) {
  char buffer[128] = {};
  return ErrorText(::strerror_r(error, buffer, sizeof(buffer)), buffer);
}

// Short enough to be built without allocating.
constexpr const char* kNoMemory = "out of memory";

// Reads to the end, but never more than one byte past `max_bytes`: the file
// may have grown since fstat. The buffer starts at the size fstat saw and
// grows only for a file that grows.
FileRead ReadToEnd(int fd, std::size_t stat_size, std::size_t max_bytes) {
  const std::size_t limit =
      max_bytes < std::numeric_limits<std::size_t>::max() ? max_bytes + 1 : max_bytes;
  FileRead result;
  result.bytes.resize(std::min(stat_size + 1, limit));
  std::size_t size = 0;
  while (size < limit) {
    if (size == result.bytes.size()) {
      const std::size_t doubled = size > limit / 2 ? limit : std::max<std::size_t>(size * 2, 4096);
      result.bytes.resize(std::min(limit, doubled));
    }
    const ssize_t got = ::read(fd, &result.bytes[size], result.bytes.size() - size);
    if (got == 0) break;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result.error = SystemReason(errno);
      result.bytes.clear();
      return result;
    }
    size += static_cast<std::size_t>(got);
  }
  result.bytes.resize(std::min(size, max_bytes));
  result.status = size > max_bytes ? FileStatus::kTooLarge : FileStatus::kOk;
  if (result.status != FileStatus::kOk) result.bytes.clear();
  return result;
}

}  // namespace

OpenedFile OpenRegularFile(const std::string& path) noexcept {
  OpenedFile result;
  try {
    // Non-blocking, so that opening a FIFO does not wait for a writer (reads
    // of a regular file do not heed the flag); never a controlling terminal.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) {
      const int error = errno;
      result.status = error == ENOENT ? FileStatus::kMissing : FileStatus::kFailed;
      result.error = SystemReason(error);
      return result;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
      result.error = SystemReason(errno);
      return result;
    }
    if (S_ISDIR(info.st_mode)) {
      result.status = FileStatus::kDirectory;
    } else if (!S_ISREG(info.st_mode)) {
      result.status = FileStatus::kNotRegular;
    } else {
      result.status = FileStatus::kOk;
      result.fd = std::move(fd);
    }
  } catch (const std::bad_alloc&) {
    result = OpenedFile{};
    result.error = kNoMemory;
  }
  return result;
}

FileRead ReadRegularFile(const std::string& path, std::size_t max_bytes) noexcept {
  FileRead result;
  try {
    OpenedFile file = OpenRegularFile(path);
    if (file.status != FileStatus::kOk) {
      result.status = file.status;
      result.error = std::move(file.error);
      return result;
    }
    struct stat info {};
    if (::fstat(file.fd.get(), &info) != 0) {
      result.error = SystemReason(errno);
      return result;
    }
    const auto stat_size = static_cast<std::uintmax_t>(std::max<off_t>(info.st_size, 0));
    if (stat_size > max_bytes) {
      result.status = FileStatus::kTooLarge;
      return result;
    }
    result = ReadToEnd(file.fd.get(), static_cast<std::size_t>(stat_size), max_bytes);
  } catch (const std::bad_alloc&) {
    result = FileRead{};
    result.error = kNoMemory;
  }
  return result;
}

std::string FileReadError(const std::string& path, FileStatus status, const std::string& reason,
                          const FileKind& kind, std::size_t max_bytes) {
  switch (status) {
    case FileStatus::kOk:
      return {};
    case FileStatus::kMissing:
      return path + ": cannot open " + kind.the + ": " + reason;
    case FileStatus::kDirectory:
      return path + ": is a directory, not " + kind.a;
    case FileStatus::kNotRegular:
      return path + ": not a regular file, so not " + kind.a;
    case FileStatus::kTooLarge:
      return path + ": larger than " + std::to_string(max_bytes) + " bytes, so not " + kind.a;
    case FileStatus::kFailed:
      break;
  }
  return path + ": cannot read " + kind.the + ": " + reason;
}

FileText ReadRegularText(const std::string& path, std::size_t max_bytes,
                         const FileKind& kind) noexcept {
  FileText text;
  try {
    FileRead file = ReadRegularFile(path, max_bytes);
    text.ok = file.status == FileStatus::kOk;
    if (text.ok) {
      text.bytes = std::move(file.bytes);
    } else {
      text.error = FileReadError(path, file.status, file.error, kind, max_bytes);
    }
  } catch (const std::bad_alloc&) {
    text = FileText{};
    text.error = kNoMemory;
  }
  return text;
}

}  // namespace unidata
