#include "tools/desk/same_file.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tools/desk/failure.h"

namespace desk {

namespace {

// As the kernel follows them when it opens a name.
constexpr int kMostLinks = 40;

}  // namespace

std::string LinkTarget(const std::string& path) {
  std::filesystem::path name(path);
  for (int links = 0; links <= kMostLinks; ++links) {
    char target[PATH_MAX];
    const ssize_t length = ::readlink(name.c_str(), target, sizeof target);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof target) return name.string();
    const std::filesystem::path next(std::string(target, static_cast<std::size_t>(length)));
    name = next.is_absolute() ? next : name.parent_path() / next;
  }
  throw Failure(kExitFailed, path + ": too many levels of symbolic links");
}

FileIdentity IdentityOf(const std::string& path) {
  FileIdentity identity;
  struct stat found {};
  if (::stat(path.c_str(), &found) == 0) {
    identity.exists = true;
    identity.device = found.st_dev;
    identity.inode = found.st_ino;
    return identity;
  }
  std::filesystem::path name;
  try {
    name = LinkTarget(path);
  } catch (const Failure&) {
    name = path;
  }
  std::filesystem::path directory = name.parent_path();
  if (directory.empty()) directory = ".";
  if (::stat(directory.c_str(), &found) == 0) {
    identity.device = found.st_dev;
    identity.inode = found.st_ino;
    identity.name = name.filename().string();
  } else {
    std::error_code ignored;
    identity.name = std::filesystem::absolute(name, ignored).lexically_normal().string();
  }
  return identity;
}

bool SameFile(const std::string& a, const std::string& b) { return IdentityOf(a) == IdentityOf(b); }

}  // namespace desk
