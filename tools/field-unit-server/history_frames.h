// The replay's one view of a history file: frames read one at a time, each
// with its device named as the history tool names it. The only place where
// the replay meets the history file's format and reader.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace fieldunitserver {

struct HistoryFrame {
  std::size_t number = 0;  // 1 for the first frame of the file
  bool intact = false;
  std::string warning;                    // when damaged or torn, beginning with the file name
  std::string device;                     // when intact: "0x1a2b3c4d", or an earlier frame's index
  const unsigned char* record = nullptr;  // when intact: record_size bytes, until the next read
  std::size_t record_size = 0;
};

class HistoryFrames {
 public:
  // Never null. Throws desk::Failure (status 2) naming the file when it
  // cannot be opened or is not a history file.
  static std::unique_ptr<HistoryFrames> Open(const std::string& path);
  ~HistoryFrames();
  HistoryFrames(const HistoryFrames&) = delete;
  HistoryFrames& operator=(const HistoryFrames&) = delete;

  // The next frame; false at the end of the file or on a read error, which
  // error() then names.
  bool Next(HistoryFrame& frame);
  const std::string& error() const;

  // A device as a user types it, in the form HistoryFrame::device has;
  // nothing when it is neither a device key nor an index.
  static std::optional<std::string> NormalDeviceName(const std::string& text);

 private:
  struct Reader;
  explicit HistoryFrames(std::unique_ptr<Reader> reader);
  std::unique_ptr<Reader> reader_;
};

}  // namespace fieldunitserver
