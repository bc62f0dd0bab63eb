#pragma once

#include <sys/types.h>

#include <string>

namespace desk {

// What a name leads to, whichever links, mounts and spellings lead there: an
// existing file is its device and inode; a name that does not exist yet is
// the directory it would be made in (device and inode) and its last name,
// after following the symbolic links it goes through (a link whose target is
// missing leads to that target). Two names with one identity name one file.
struct FileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;  // of a file not made yet: its name in that directory,
                     // or the whole path when even the directory is missing

  bool operator==(const FileIdentity& other) const {
    return exists == other.exists && device == other.device && inode == other.inode &&
           name == other.name;
  }
};

FileIdentity IdentityOf(const std::string& path);

// The name a write to `path` ends under: the target of the symbolic links
// `path` is (their chain followed to its end), also a target that does not
// exist yet; `path` itself when it is no link. Throws desk::Failure (status 1)
// on a loop of links.
std::string LinkTarget(const std::string& path);

// True when both paths lead to one file, existing or not yet made.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace desk
