#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace testsupport {

// A file system of a few KiB on a temporary directory, to fill on purpose:
// a tmpfs mounted for the test's lifetime. Mounting needs root; Mounted()
// says whether it worked, and Why() why not, for the test's skip note.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(std::size_t kib) {
    if (::geteuid() != 0) {
      why_ = "not run as root: a small tmpfs cannot be mounted";
      return;
    }
    const std::string options = "size=" + std::to_string(kib) + "k,mode=0700";
    if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) !=
        0) {
      why_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~SmallTmpfs() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;  // outlives the mount: unmounted first
  bool mounted_ = false;
  std::string why_;
};

}  // namespace testsupport
