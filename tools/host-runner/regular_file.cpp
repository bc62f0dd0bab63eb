#include "tools/host-runner/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "tools/host-runner/unique_fd.h"

namespace runner {

FileRead ReadRegularFile(const std::string& path, std::size_t max_bytes) {
  FileRead result;
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) {
    result.status = errno == ENOENT ? FileRead::Status::kMissing : FileRead::Status::kFailed;
    result.error = std::strerror(errno);
    return result;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    result.error = std::strerror(errno);
    return result;
  }
  if (S_ISDIR(info.st_mode)) {
    result.status = FileRead::Status::kDirectory;
    return result;
  }
  if (!S_ISREG(info.st_mode)) {
    result.status = FileRead::Status::kNotRegular;
    return result;
  }
  if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) {
    result.status = FileRead::Status::kTooLarge;
    return result;
  }
  // To the end, but never more than one byte past the limit: the file may
  // have grown since fstat.
  char buffer[65536];
  while (result.bytes.size() <= max_bytes) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.error = std::strerror(errno);
      result.bytes.clear();
      return result;
    }
    if (n == 0) break;
    result.bytes.append(buffer, static_cast<std::size_t>(n));
  }
  if (result.bytes.size() > max_bytes) {
    result.status = FileRead::Status::kTooLarge;
    result.bytes.clear();
    return result;
  }
  result.status = FileRead::Status::kOk;
  return result;
}

}  // namespace runner
