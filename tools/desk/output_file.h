#pragma once

#include <string>

#include "tools/desk/unique_fd.h"

namespace desk {

// An output file that appears only complete: it is written to a unique
// temporary file beside its name and renamed over the name on Commit, so a
// failed run leaves an earlier file as it was and two runs writing one name
// never share a temporary file. A name that leads through a symbolic link
// replaces the link's target. An existing output that is no regular file (a
// terminal, /dev/null, a FIFO) is written directly: it cannot be replaced.
class OutputFile {
 public:
  // Nothing is created when it fails; it then throws desk::Failure
  // (status 1) naming the file and the reason.
  static OutputFile Open(const std::string& path);

  OutputFile() = default;
  ~OutputFile() { Discard(); }
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Where to write: the temporary file (or the direct output).
  int Fd() const { return fd_.get(); }
  const std::string& WritePath() const { return write_path_; }
  // The name the output ends under.
  const std::string& Path() const { return path_; }

  // Syncs the written bytes and puts them under their name; throws
  // desk::Failure (status 1) when it could not, and then the temporary file
  // is gone.
  void Commit();
  // Removes the temporary file; an earlier file under the name stays.
  void Discard();

 private:
  std::string path_;        // as given
  std::string write_path_;  // the temporary file, or the direct output
  std::string final_path_;  // the name renamed to: the link's target, if any
  UniqueFd fd_;
  bool direct_ = false;
  unsigned mode_ = 0;
};

}  // namespace desk
