/*
 * Opens and reads regular files under a size limit and words the message when that does not work.
 * ReadRegularText calls ReadRegularFile, which calls OpenRegularFile. These report trouble through
 * a status, and ReadRegularText folds status and reason into one message with FileReadError.
 */
#include "tools/desk/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace desk {

OpenedFile OpenRegularFile(const std::string& path) {
  OpenedFile result;
  // Non-blocking, so that opening a FIFO does not wait for a writer; reads
  // of a regular file do not heed the flag.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) {
    // Only ENOENT counts as missing; a file that exists but may not be opened (EACCES) is kFailed.
    result.status = errno == ENOENT ? FileStatus::kMissing : FileStatus::kFailed;
    result.error = std::strerror(errno);
    return result;
  }
  struct stat info {};
  // Asks the open descriptor, not the path, so the type checked is that of the file to be read
  // even if the name changes meanwhile.
  if (::fstat(fd.get(), &info) != 0) {
    result.error = std::strerror(errno);
    return result;
  }
  if (S_ISDIR(info.st_mode)) {
    result.status = FileStatus::kDirectory;
    return result;
  }
  if (!S_ISREG(info.st_mode)) {
    result.status = FileStatus::kNotRegular;
    return result;
  }
  result.status = FileStatus::kOk;
  // The descriptor leaves `fd` only here; the earlier returns close it.
  result.fd = std::move(fd);
  return result;
}

FileRead ReadRegularFile(const std::string& path, std::size_t max_bytes) {
  FileRead result;
  OpenedFile file = OpenRegularFile(path);
  result.status = file.status;
  result.error = std::move(file.error);
  if (file.status != FileStatus::kOk) return result;
  struct stat info {};
  // Spares reading a file already known to be too large. Should fstat fail, the count kept by the
  // loop still enforces the limit.
  if (::fstat(file.fd.get(), &info) == 0 && static_cast<std::uintmax_t>(info.st_size) > max_bytes) {
    result.status = FileStatus::kTooLarge;
    return result;
  }
  // To the end, but never more than one byte past the limit: the file may
  // have grown since fstat.
  char buffer[65536];
  // With exactly max_bytes read the loop runs once more, since only another read tells the end of
  // the file from further content. Under a limit of 10, a file of 10 bytes is kOk and one of 11 is
  // kTooLarge.
  while (result.bytes.size() <= max_bytes) {
    const ssize_t n = ::read(file.fd.get(), buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.status = FileStatus::kFailed;
      result.error = std::strerror(errno);
      // The part read before the error is dropped, so that bytes come only with kOk.
      result.bytes.clear();
      return result;
    }
    if (n == 0) break;
    result.bytes.append(buffer, static_cast<std::size_t>(n));
  }
  if (result.bytes.size() > max_bytes) {
    result.status = FileStatus::kTooLarge;
    result.bytes.clear();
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
    // Leaves for the return below the switch. Without a default label, compilers can warn when a
    // status has no case.
    case FileStatus::kFailed:
      break;
  }
  return path + ": cannot read " + kind.the + ": " + reason;
}

FileText ReadRegularText(const std::string& path, std::size_t max_bytes, const FileKind& kind) {
  FileRead file = ReadRegularFile(path, max_bytes);
  FileText text;
  text.ok = file.status == FileStatus::kOk;
  if (text.ok) {
    text.bytes = std::move(file.bytes);
  } else {
    text.error = FileReadError(path, file.status, file.error, kind, max_bytes);
  }
  return text;
}

}  // namespace desk
