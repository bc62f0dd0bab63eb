#pragma once

#include <string>

#include "tools/desk/unique_fd.h"

namespace runner {

// While it lives, standard output (descriptor 1, where the plug-in writes
// its diagnostic lines) goes to a file, or to /dev/null, and the runner
// writes its own lines (PrintHostLine, Write) to where standard output went
// before. Restores standard output when it ends. One at a time.
class StdoutDiversion {
 public:
  // `path` empty: /dev/null. Throws desk::Failure (status 2) when the file cannot
  // be opened.
  explicit StdoutDiversion(const std::string& path);
  ~StdoutDiversion();
  StdoutDiversion(const StdoutDiversion&) = delete;
  StdoutDiversion& operator=(const StdoutDiversion&) = delete;

  // One whole line (or block) to the original standard output.
  void Write(const std::string& text) const;

 private:
  desk::UniqueFd original_;
  int previous_report_fd_ = -1;
};

}  // namespace runner
