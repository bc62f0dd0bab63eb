/*
 * Gives a program a descriptor to write its output to and puts the result under the wanted name in
 * one step. Open picks between a temporary file and direct writing, the caller writes to Fd(), and
 * Commit finishes. Discard undoes what Commit has not finished; the destructor runs it too. A
 * non-empty write path marks a file still pending, which is why each way out clears it.
 */
#include "tools/desk/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "tools/desk/failure.h"

namespace desk {

namespace {

std::string Reason(int error) { return std::strerror(error); }

// Permissions of a new file as the user's umask makes them. The umask can
// only be read by setting it; a desk program opens its outputs before it
// starts any thread, so the moment between the two calls touches nothing.
unsigned NewFileMode() {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  // A umask of 022 gives 0644.
  return 0666U & ~static_cast<unsigned>(mask);
}

}  // namespace

OutputFile::OutputFile(OutputFile&& other) noexcept
    : path_(std::move(other.path_)),
      write_path_(std::move(other.write_path_)),
      final_path_(std::move(other.final_path_)),
      fd_(std::move(other.fd_)),
      direct_(other.direct_),
      mode_(other.mode_) {
  // A moved-from string may keep its text; cleared, it stops the other object's destructor from
  // unlinking the file this one now owns.
  other.write_path_.clear();
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    // Drops the pending file this object held before it takes over the other's.
    Discard();
    path_ = std::move(other.path_);
    write_path_ = std::move(other.write_path_);
    final_path_ = std::move(other.final_path_);
    fd_ = std::move(other.fd_);
    direct_ = other.direct_;
    mode_ = other.mode_;
    other.write_path_.clear();
  }
  return *this;
}

OutputFile OutputFile::Open(const std::string& path) {
  OutputFile opened;
  opened.path_ = path;
  opened.final_path_ = path;
  opened.mode_ = NewFileMode();
  struct stat target {};
  if (::stat(path.c_str(), &target) == 0) {
    if (!S_ISREG(target.st_mode)) {
      if (S_ISDIR(target.st_mode)) throw Failure(kExitFailed, path + ": is a directory");
      opened.direct_ = true;
      opened.fd_ = UniqueFd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
      if (!opened.fd_) throw Failure(kExitFailed, path + ": " + Reason(errno));
      opened.write_path_ = path;
      return opened;
    }
    // The rename puts a new file in place of the old one, so the old permission bits are carried
    // over.
    opened.mode_ = static_cast<unsigned>(target.st_mode) & 07777U;
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(path, ec);
    if (!ec) opened.final_path_ = real.string();
  }
  // The temporary file shares the final name's directory because rename cannot cross filesystems.
  // "out.csv" gives ".out.csv.XXXXXX", whose X's mkostemp overwrites in place.
  const std::filesystem::path name(opened.final_path_);
  std::string pattern =
      (name.parent_path() / ("." + name.filename().string() + ".XXXXXX")).string();
  opened.fd_ = UniqueFd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!opened.fd_) {
    throw Failure(kExitFailed, path + ": cannot be written beside its name: " + Reason(errno));
  }
  opened.write_path_ = pattern;
  return opened;
}

void OutputFile::Commit() {
  if (direct_) {
    fd_.Reset();
    write_path_.clear();
    return;
  }
  const int fd = fd_.get();
  // mkostemp gives access to the owner alone, so the real mode is set here. The sync comes before
  // the rename, so that a crash does not leave the name on unwritten data.
  if (::fchmod(fd, static_cast<mode_t>(mode_)) != 0 || ::fsync(fd) != 0) {
    // Taken first, as the unlink in Discard may change errno.
    const std::string reason = Reason(errno);
    Discard();
    throw Failure(kExitFailed, path_ + ": " + reason);
  }
  if (std::rename(write_path_.c_str(), final_path_.c_str()) != 0) {
    const std::string reason = Reason(errno);
    Discard();
    throw Failure(kExitFailed, path_ + ": cannot be put in place: " + reason);
  }
  write_path_.clear();
  fd_.Reset();
}

void OutputFile::Discard() {
  // A direct output is an existing device or pipe, which must not be unlinked.
  if (!direct_ && !write_path_.empty()) ::unlink(write_path_.c_str());
  write_path_.clear();
  fd_.Reset();
}

}  // namespace desk
