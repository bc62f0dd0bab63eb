#pragma once

#include <string>

#include "tools/desk/unique_fd.h"

namespace desk {

// An output file that appears only complete: it is written to a unique
// temporary file beside its name (".NAME.tmp-PID-XXXXXX", locked while it is
// written) and renamed over the name on Commit, so a failed run leaves an
// earlier file as it was and two runs writing one name never share a
// temporary file. A temporary file that a killed run left is removed by the
// next run that writes the name. A name that is a symbolic link gets its
// target written, also a target that does not exist yet; the link stays.
// An existing output that is no regular file (a terminal, /dev/null, a FIFO)
// is written directly: it cannot be replaced. Whether the output may be
// written at all (it names no input) the program has checked before
// (run_files.h).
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
  std::string final_path_;  // the name renamed to: the links' target, if any
  UniqueFd fd_;
  bool direct_ = false;
  unsigned mode_ = 0;
};

// An output written as the run goes (an events file, the plug-in's lines),
// so that what happened before a crash is in it: the file the name leads to
// (a link's target, also one not made yet) is created or emptied. Throws
// desk::Failure (status 2) naming the file when it cannot be opened.
UniqueFd OpenStreamedOutput(const std::string& path);

}  // namespace desk
