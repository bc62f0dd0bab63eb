#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace runner {

// The last intact record of one device, and the number of its frame, so that
// records of the two kinds of naming can be told apart in age.
struct SavedRecord {
  std::size_t frame = 0;
  std::vector<unsigned char> record;  // empty for a device whose records are not kept
};

// What a history file holds, as far as restarting from it goes.
struct HistoryScan {
  std::size_t intact = 0;                       // frames that passed every check
  std::size_t complete = 0;                     // whole frames, intact or not
  std::size_t tail = 0;                         // bytes of a torn frame at the end
  std::map<std::uint32_t, SavedRecord> by_key;  // frames with a device key
  std::map<int, SavedRecord> by_index;          // earlier frames, by device index
  std::vector<std::string> warnings;            // each begins with the file name
};

// Whose records a scan keeps: (keyed, device key or index).
using KeepRecords = std::function<bool(bool keyed, std::uint32_t device)>;

// Reads a history file one frame at a time (a regular file only: a FIFO or
// a device is not a history file). Every device's last record is kept, or
// with `keep` only those it wants, so memory does not grow with the file.
// Throws desk::Failure (status 2) naming the file when it cannot be read or
// is not a history file; `missing` then tells a file that does not exist.
HistoryScan ReadHistory(const std::string& path, const KeepRecords& keep = {},
                        bool* missing = nullptr);

}  // namespace runner
