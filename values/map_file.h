#pragma once

#include <string>

namespace values {

// A register map's bytes, or why they cannot be read, beginning with the
// path: "map.ini: is a directory, not a register map".
struct MapFileText {
  bool ok = false;
  std::string bytes;
  std::string error;
};

// The whole content of a regular file of at most kMaxMapBytes. Opening does
// not wait for a FIFO's writer, a device such as /dev/zero is refused
// unread, and what is checked is the file that was opened, not the name.
MapFileText ReadMapFile(const std::string& path);

}  // namespace values
