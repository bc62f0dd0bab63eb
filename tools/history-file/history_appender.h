#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/desk/unique_fd.h"

namespace historyfile {

// Appends frames to a history file, as its only writer: it holds an
// exclusive lock (flock) on the file from opening to destruction, and looks
// at the file's end only under it. At open, a torn frame left at the end by
// a crash is cut off (with a warning), so no frame is appended onto it.
class HistoryAppender {
 public:
  // Never null. Throws desk::Failure (status 2) naming the file and the
  // reason when it cannot be opened, is not a history file, or another
  // process holds its lock; `locked` then tells the last case.
  static std::unique_ptr<HistoryAppender> Open(const std::string& path,
                                               std::vector<std::string>& warnings,
                                               bool* locked = nullptr);

  // Returns once the frame is written and synced. Otherwise throws
  // desk::Failure (status 1) saying why, without the file name, and no
  // partial frame is left behind: a short write is taken back to the end
  // the file had before it.
  void Append(std::uint32_t key, const unsigned char* record, std::size_t length);

  const std::string& Path() const { return path_; }

 private:
  HistoryAppender(std::string path, desk::UniqueFd fd)
      : path_(std::move(path)), fd_(std::move(fd)) {}

  std::string path_;
  desk::UniqueFd fd_;
};

}  // namespace historyfile
