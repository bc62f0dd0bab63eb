#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/standin/host_observer.h"
#include "tools/desk/unique_fd.h"
#include "values/register_map.h"

namespace runner {

// Lower-case hex of bytes, two digits each, nothing between.
std::string Hex(const std::vector<unsigned char>& bytes);

// One events line, without its newline: a JSON object with "device" (the
// index in the configuration, -1 for a device the runner does not know),
// "call", and the fields of that call; a record travels as "record" in hex.
// With a map, a published record's named values come before it as "values".
std::string EventLine(int device, const HostCall& call, const values::RegisterMap* map = nullptr);

// The events file: replaced at open, one line per write(2), so each line is
// out of the process as soon as the call happened. Only whole lines stay in
// it: a line that cannot be written whole (a full disk) is cut back off and
// counted as lost, and the first loss is reported once on standard error.
class EventsFile {
 public:
  // Throws desk::Failure (status 2) naming the file when it cannot be created.
  static std::unique_ptr<EventsFile> Open(const std::string& path);

  // False when the line could not be written whole.
  bool Write(const std::string& line);

  const std::string& Path() const { return path_; }
  // Lines that could not be written.
  long Lost() const { return lost_; }

 private:
  EventsFile(std::string path, desk::UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  // A line is lost; `written` bytes of it are in the file.
  void Lose(int error, std::size_t written);

  std::string path_;
  desk::UniqueFd fd_;
  std::uint64_t end_ = 0;  // of the last whole line: the file is this program's alone
  bool broken_ = false;    // a part of a line could not be taken back
  long lost_ = 0;
};

}  // namespace runner
