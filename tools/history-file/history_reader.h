#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/desk/unique_fd.h"
#include "tools/history-file/frame_codec.h"

namespace historyfile {

// Reads a history file one frame at a time, so a file of any size takes the
// memory of a few frames. Damaged bytes are handed out as one damaged frame
// up to the next intact frame: a frame whose magic names its size is taken
// whole unless an intact frame starts inside it; bytes that begin no frame
// reach to the next intact frame, or to a torn frame at the end.
class HistoryReader {
 public:
  struct Frame {
    enum class State { kIntact, kDamaged, kTorn };
    State state = State::kIntact;
    std::size_t number = 0;               // 1 for the first frame
    std::uint64_t offset = 0;             // of its first byte in the file
    std::size_t size = 0;                 // bytes it covers
    std::size_t expected = 0;             // a torn frame: its whole size, 0 when unknown
    std::optional<FrameContent> content;  // intact: valid until the next call of Next
    std::string warning;                  // damaged or torn, beginning with the file name
  };

  // Never null. Throws desk::Failure (status 2) naming the file when it
  // cannot be opened, is not a regular file or is not a history file.
  // `missing` tells a file that does not exist.
  static std::unique_ptr<HistoryReader> Open(const std::string& path, bool* missing = nullptr);

  // The next frame; false at the end of the file, or on a read error, which
  // error() then names.
  bool Next(Frame& frame);
  const std::string& error() const { return error_; }
  // Back to the first frame on the same descriptor: a reader that goes
  // through a file again (a replay that loops) needs no second open. False
  // when the file cannot be sought, which error() then names.
  bool Rewind();

 private:
  HistoryReader(std::string path, desk::UniqueFd fd);

  // Makes `n` bytes from the current position available, fewer at the end
  // of the file; returns how many are.
  std::size_t Fill(std::size_t n);
  const unsigned char* At() const { return buffer_.data() + begin_; }
  void Skip(std::size_t n);
  std::uint64_t Offset() const { return offset_; }
  // The size of the frame at the current position (FrameSize).
  std::size_t SizeHere();
  // The first position after the current one, before `limit` bytes from it
  // (none: to the end), where an intact frame starts; moves there, or to
  // the limit, or to the end. With `torn`, the first position where a frame
  // starts that the end of the file cuts short.
  bool SeekIntact(std::optional<std::uint64_t> limit, std::optional<std::uint64_t>* torn);
  // The frame at the current position, of `size` (FrameSize): true when it
  // is intact or torn and filled in; false when it is damaged and the
  // position moved past it, or on a read error.
  bool ReadFrame(Frame& frame, std::size_t size);
  // Past bytes that begin no frame, to the next intact frame or a torn one
  // at the end.
  void SkipNoFrame();

  std::string path_;
  desk::UniqueFd fd_;
  std::vector<unsigned char> buffer_;
  std::size_t begin_ = 0;     // the current position in buffer_
  std::size_t end_ = 0;       // the end of the bytes read into buffer_
  std::uint64_t offset_ = 0;  // of the current position in the file
  bool at_end_ = false;       // read(2) said the file ends at end_
  std::size_t number_ = 0;
  std::string error_;
};

}  // namespace historyfile
