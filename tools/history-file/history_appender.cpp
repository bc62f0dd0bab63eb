#include "tools/history-file/history_appender.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>

#include "tools/desk/failure.h"
#include "tools/history-file/frame_codec.h"
#include "tools/history-file/history_reader.h"

namespace historyfile {

namespace {

std::string Reason() { return std::strerror(errno); }

// Makes a newly created file's name survive a power loss, not only its data.
void SyncDirectoryOf(const std::string& path) {
  std::filesystem::path dir = std::filesystem::path(path).parent_path();
  if (dir.empty()) dir = ".";
  const desk::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

bool ReadAt(int fd, unsigned char* data, std::size_t size, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, data + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// True when an intact frame ends exactly at the end of the file: the usual
// case, told from the last frame's worth of bytes alone.
bool EndsWithIntactFrame(int fd, std::uint64_t size) {
  const auto window = static_cast<std::size_t>(std::min<std::uint64_t>(size, kMaxFrameSize));
  std::vector<unsigned char> tail(window);
  if (!ReadAt(fd, tail.data(), window, size - window)) return false;
  const unsigned char* const end = tail.data() + window;
  for (const unsigned char* at = tail.data(); at < end; ++at) {
    const auto rest = static_cast<std::size_t>(end - at);
    if (*at == 'M' && FrameSize(at, rest) == rest && CheckFrame(at, rest)) return true;
  }
  return false;
}

// Where a torn frame at the end of the file starts; nothing when the file
// ends with a whole frame, intact or damaged.
std::optional<std::uint64_t> TornTail(const std::string& path) {
  const std::unique_ptr<HistoryReader> reader = HistoryReader::Open(path);
  std::optional<std::uint64_t> torn;
  for (HistoryReader::Frame frame; reader->Next(frame);) {
    torn = frame.state == HistoryReader::Frame::State::kTorn
               ? std::optional<std::uint64_t>(frame.offset)
               : std::nullopt;
  }
  if (!reader->error().empty()) throw desk::Failure(desk::kExitUsage, reader->error());
  return torn;
}

void Lock(int fd, const std::string& path, bool* locked) {
  int rc = -1;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return;
  if (locked != nullptr) *locked = errno == EWOULDBLOCK;
  throw desk::Failure(
      desk::kExitUsage,
      path + (errno == EWOULDBLOCK ? std::string(": another process is appending to this history "
                                                 "file (it holds the file's lock); not appending "
                                                 "to it")
                                   : ": cannot lock the history file: " + Reason()));
}

std::optional<std::uint64_t> SizeOf(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

// An empty file, or one that begins with a frame's magic.
void CheckHead(int fd, const std::string& path) {
  const std::optional<std::uint64_t> size = SizeOf(fd);
  if (!size) {
    throw desk::Failure(desk::kExitUsage,
                        path + ": cannot read the history file's size: " + Reason());
  }
  unsigned char head[kMagicSize] = {};
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(*size, kMagicSize));
  if (n == 0 || (ReadAt(fd, head, n, 0) && StartsLikeHistory(head, n))) return;
  throw desk::Failure(desk::kExitUsage,
                      path + ": not a history file of meltrix7c-host; not appending to it");
}

// Cuts off a torn last frame, under the lock.
void CutTornTail(int fd, const std::string& path, std::vector<std::string>& warnings) {
  const std::uint64_t size = SizeOf(fd).value_or(0);
  if (size == 0 || EndsWithIntactFrame(fd, size)) return;
  const std::optional<std::uint64_t> torn = TornTail(path);
  if (!torn) return;
  if (::ftruncate(fd, static_cast<off_t>(*torn)) != 0) {
    throw desk::Failure(desk::kExitUsage, path + ": cannot cut the torn last record: " + Reason());
  }
  ::fdatasync(fd);
  warnings.push_back(path + ": cut off " + std::to_string(size - *torn) +
                     " bytes of a torn last record");
}

}  // namespace

std::unique_ptr<HistoryAppender> HistoryAppender::Open(const std::string& path,
                                                       std::vector<std::string>& warnings,
                                                       bool* locked) {
  if (locked != nullptr) *locked = false;
  std::error_code ec;
  const bool existed = std::filesystem::exists(path, ec);
  desk::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (!fd) {
    throw desk::Failure(desk::kExitUsage, path + ": cannot open the history file: " + Reason());
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    throw desk::Failure(desk::kExitUsage, path + ": the history file must be a regular file");
  }
  // Before anything is read: another writer may be in the middle of a frame.
  Lock(fd.get(), path, locked);
  CheckHead(fd.get(), path);
  CutTornTail(fd.get(), path, warnings);
  if (!existed) SyncDirectoryOf(path);
  return std::unique_ptr<HistoryAppender>(new HistoryAppender(path, std::move(fd)));
}

void HistoryAppender::Append(std::uint32_t key, const unsigned char* record, std::size_t length) {
  if (record == nullptr || !Storable(length)) {
    throw desk::Failure(desk::kExitFailed, "a record of " + std::to_string(length) +
                                               " bytes cannot be stored (a frame holds 1 to " +
                                               std::to_string(kMaxRecordSize) + " bytes)");
  }
  const std::vector<unsigned char> frame = EncodeFrame(key, record, length);
  // The end as it is, not as counted: under the lock no one else writes,
  // but the file may have been cut or grown by hand.
  struct stat before {};
  if (::fstat(fd_.get(), &before) != 0) {
    throw desk::Failure(desk::kExitFailed, "cannot store a record: " + Reason());
  }
  ssize_t n = -1;
  do {
    n = ::write(fd_.get(), frame.data(), frame.size());
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(frame.size())) {
    const int saved = n < 0 ? errno : ENOSPC;
    // A partial frame would stand in the way of every later one: take it back.
    std::string error;
    if (n > 0 && ::ftruncate(fd_.get(), before.st_size) != 0) {
      error = "cannot take back a partly written record (" + Reason() + "); ";
    }
    throw desk::Failure(desk::kExitFailed,
                        error + "cannot store a record: " + std::string(std::strerror(saved)));
  }
  if (::fdatasync(fd_.get()) != 0) {
    throw desk::Failure(desk::kExitFailed, "cannot sync a record to the disk: " + Reason());
  }
}

}  // namespace historyfile
