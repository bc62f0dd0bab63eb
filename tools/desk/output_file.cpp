#include "tools/desk/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

#include "tools/desk/failure.h"
#include "tools/desk/same_file.h"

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

// The temporary files of `name`: ".NAME.tmp-PID-XXXXXX", hidden, and named
// so that they are never taken for a result.
std::string TemporaryPrefix(const std::string& name) { return "." + name + ".tmp-"; }

// The process id in a temporary file's name after its prefix; 0 when the
// name is not one of ours ("PID-" and six characters).
pid_t WriterOf(const std::string& rest) {
  const std::size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string::npos || rest.size() != dash + 7) return 0;
  pid_t pid = 0;
  for (std::size_t i = 0; i < dash; ++i) {
    if (rest[i] < '0' || rest[i] > '9' || pid > 99999999) return 0;
    pid = pid * 10 + (rest[i] - '0');
  }
  return pid;
}

// Removes what runs killed while writing `name` in `directory` left: a
// temporary file of `name` whose writer is gone and whose lock nobody holds
// (a writer holds it while it writes). A writer alive, or a process that
// took its number, keeps its file.
void RemoveStaleTemporaries(const std::string& directory, const std::string& name) {
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(directory.c_str()), &::closedir);
  if (!listing) return;
  const std::string prefix = TemporaryPrefix(name);
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string found = entry->d_name;
    if (found.compare(0, prefix.size(), prefix) != 0) continue;
    const pid_t writer = WriterOf(found.substr(prefix.size()));
    if (writer == 0 || writer == ::getpid() || ::kill(writer, 0) == 0 || errno != ESRCH) continue;
    const std::string path = directory + "/" + found;
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
    if (file && ::flock(file.get(), LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
  }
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
  opened.final_path_ = LinkTarget(path);
  opened.mode_ = NewFileMode();
  struct stat target {};
  if (::stat(opened.final_path_.c_str(), &target) == 0) {
    if (!S_ISREG(target.st_mode)) {
      if (S_ISDIR(target.st_mode)) throw Failure(kExitFailed, path + ": is a directory");
      opened.direct_ = true;
      opened.fd_ = UniqueFd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
      if (!opened.fd_) throw Failure(kExitFailed, path + ": " + Reason(errno));
      opened.write_path_ = path;
      return opened;
    }
    opened.mode_ = static_cast<unsigned>(target.st_mode) & 07777U;
  }
  const std::filesystem::path name(opened.final_path_);
  const std::string directory = name.has_parent_path() ? name.parent_path().string() : ".";
  RemoveStaleTemporaries(directory, name.filename().string());
  std::string pattern = directory + "/" + TemporaryPrefix(name.filename().string()) +
                        std::to_string(::getpid()) + "-XXXXXX";
  opened.fd_ = UniqueFd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!opened.fd_) {
    throw Failure(kExitFailed, path + ": cannot be written beside its name: " + Reason(errno));
  }
  opened.write_path_ = pattern;
  // Held while the file is written: another run removes it only when it is
  // free and its writer gone.
  if (::flock(opened.fd_.get(), LOCK_EX) != 0) {
    const std::string reason = Reason(errno);
    opened.Discard();
    throw Failure(kExitFailed, path + ": cannot lock its temporary file: " + reason);
  }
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

UniqueFd OpenStreamedOutput(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666));
  if (!fd) throw Failure(kExitUsage, path + ": cannot write it: " + Reason(errno));
  return fd;
}

}  // namespace desk
