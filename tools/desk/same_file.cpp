/*
 * Finds whether an output path leads to one of the inputs, by asking the system about the files
 * instead of comparing names, and words the refusal.
 */
#include "tools/desk/same_file.h"

#include <sys/stat.h>

namespace desk {

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  // An output that does not exist yet fails here and so matches no input.
  if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
  // Inode numbers repeat between filesystems, so the device must match too.
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string InputAt(const std::string& output, const std::vector<std::string>& inputs) {
  for (const std::string& input : inputs) {
    if (!input.empty() && SameFile(output, input)) return input;
  }
  return {};
}

std::string OutputIsInputError(const std::string& option, const std::string& output,
                               const std::string& input) {
  return option + " " + output + ": is the input " + input +
         " (the same file), which would be destroyed; name another file";
}

}  // namespace desk
