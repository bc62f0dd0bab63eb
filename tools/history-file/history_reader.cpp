/*
 * Walks a history file through a sliding buffer and hands out its frames in file order as intact,
 * damaged or torn. Next measures the frame at the current position with SizeHere, then lets
 * ReadFrame check it, or SkipNoFrame step over bytes that begin no frame. Both lean on SeekIntact,
 * which looks for the next place where a frame passes its check. A read error stops the walk as
 * the end of the file does, so a caller has to look at error() once Next gives false.
 */
#include "tools/history-file/history_reader.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "tools/desk/failure.h"
#include "tools/desk/regular_file.h"

namespace historyfile {

namespace {

std::string DamagedWarning(const std::string& name, std::size_t number, std::uint64_t offset,
                           bool last) {
  return name + ": " +
         (last ? std::string("the last record") : "record " + std::to_string(number)) +
         " (at byte " + std::to_string(offset) + ") is damaged and skipped";
}

std::string TornWarning(const std::string& name, std::size_t size, std::size_t expected) {
  return name + ": the last record is torn (" + std::to_string(size) +
         (expected != 0 ? " of " + std::to_string(expected) : std::string()) +
         " bytes) and skipped";
}

}  // namespace

// Twice the largest frame, so that Fill can bring in a whole frame from any position in the first
// half without moving bytes.
HistoryReader::HistoryReader(std::string path, desk::UniqueFd fd)
    : path_(std::move(path)), fd_(std::move(fd)), buffer_(2 * kMaxFrameSize) {}

std::unique_ptr<HistoryReader> HistoryReader::Open(const std::string& path, bool* missing) {
  desk::OpenedFile file = desk::OpenRegularFile(path);
  if (missing != nullptr) *missing = file.status == desk::FileStatus::kMissing;
  switch (file.status) {
    case desk::FileStatus::kOk:
      break;
    case desk::FileStatus::kMissing:
      throw desk::Failure(desk::kExitUsage, path + ": no such file");
    case desk::FileStatus::kDirectory:
    case desk::FileStatus::kNotRegular:
      throw desk::Failure(desk::kExitUsage, path + ": not a regular file, so not a history file");
    case desk::FileStatus::kTooLarge:  // no limit when opening
    case desk::FileStatus::kFailed:
      throw desk::Failure(desk::kExitUsage, path + ": cannot open: " + file.error);
  }
  std::unique_ptr<HistoryReader> reader(new HistoryReader(path, std::move(file.fd)));
  const std::size_t head = reader->Fill(kMagicSize);
  if (!reader->error_.empty() || !StartsLikeHistory(reader->At(), head)) {
    throw desk::Failure(desk::kExitUsage,
                        path +
                            ": not a history file of meltrix7c-host (it does not begin with "
                            "\"M7CK\", \"M7CL\" or \"M7CH\")");
  }
  return reader;
}

std::size_t HistoryReader::Fill(std::size_t n) {
  // Once at_end_ is set, the buffered bytes are not moved again until Rewind; SkipNoFrame needs
  // that to step back.
  if (end_ - begin_ >= n || at_end_) return std::min(n, end_ - begin_);
  if (begin_ + n > buffer_.size()) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  while (end_ - begin_ < n) {
    // end_ is below the buffer's size here, so the request is not for zero bytes and a result of 0
    // does mean the end of the file.
    const ssize_t got = ::read(fd_.get(), buffer_.data() + end_, buffer_.size() - end_);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error_ = path_ + ": cannot read: " + std::strerror(errno);
      at_end_ = true;
      break;
    }
    if (got == 0) {
      at_end_ = true;
      break;
    }
    end_ += static_cast<std::size_t>(got);
  }
  return std::min(n, end_ - begin_);
}

void HistoryReader::Skip(std::size_t n) {
  begin_ += n;
  offset_ += n;
}

std::size_t HistoryReader::SizeHere() {
  std::size_t available = Fill(kMagicSize);
  std::size_t size = FrameSize(At(), available);
  // The magic alone does not tell this frame's size: try again with the longer header. A second
  // kTooFewBytes means the file ends inside it.
  if (size == kTooFewBytes && available == kMagicSize) {
    available = Fill(kSizedHeaderSize);
    size = FrameSize(At(), available);
  }
  return size;
}

bool HistoryReader::SeekIntact(std::optional<std::uint64_t> limit,
                               std::optional<std::uint64_t>* torn) {
  const std::uint64_t start = Offset();
  const auto left = [&] {  // bytes to the limit
    // Without a limit this is a constant above 0, so only the end of the file stops the loop.
    return limit ? start + *limit - Offset() : static_cast<std::uint64_t>(kMaxFrameSize);
  };
  for (Skip(1); left() > 0 && Fill(1) != 0; Skip(1)) {
    // Most bytes begin no frame: look for the 'M' of a magic first.
    const auto window =
        static_cast<std::size_t>(std::min<std::uint64_t>(Fill(kMaxFrameSize), left()));
    const void* const found = std::memchr(At(), 'M', window);
    if (found == nullptr) {
      // One less than the window, as the loop's own Skip(1) adds the last byte: 100 bytes without
      // an 'M' move the position by 99 + 1.
      Skip(window - 1);
      continue;
    }
    Skip(static_cast<std::size_t>(static_cast<const unsigned char*>(found) - At()));
    const std::size_t size = SizeHere();
    if (size == kNotAFrame) continue;
    if (size == kTooFewBytes || Fill(size) < size) {
      // Only the first such place is kept, and the search goes on: stray bytes may merely look
      // like a frame cut short while an intact one follows.
      if (torn != nullptr && !*torn) *torn = Offset();
      continue;
    }
    if (CheckFrame(At(), size)) return true;
  }
  return false;
}

bool HistoryReader::ReadFrame(Frame& frame, std::size_t size) {
  const std::size_t available = Fill(size == kTooFewBytes ? kSizedHeaderSize : size);
  if (size != kTooFewBytes && available == size) {
    frame.content = CheckFrame(At(), size);
    if (frame.content) {
      frame.size = size;
      Skip(size);
      return true;
    }
    // Damaged: the frame's own size, unless an intact frame starts inside.
    SeekIntact(size, nullptr);
    return false;
  }
  // Too few bytes after a read error do not prove a torn frame.
  if (!error_.empty()) return false;
  // The file ends inside the frame: torn, unless an intact frame starts
  // within what is there.
  if (SeekIntact(available, nullptr)) return false;
  // The failed search has left the position at the end of the file, so the next call of Next gives
  // false. With 60 of a frame's 100 bytes there, size is 60 and expected 100.
  frame.state = Frame::State::kTorn;
  frame.size = available;
  frame.expected = size == kTooFewBytes ? 0 : size;
  frame.warning = TornWarning(path_, frame.size, frame.expected);
  return true;
}

void HistoryReader::SkipNoFrame() {
  std::optional<std::uint64_t> torn;
  if (!SeekIntact(std::nullopt, &torn) && torn) {
    // Nothing intact follows: back to the torn frame at the end. It lies
    // within the bytes still buffered: the end was read when it was found.
    const std::uint64_t back = Offset() - *torn;
    begin_ -= static_cast<std::size_t>(back);
    offset_ -= back;
  }
}

bool HistoryReader::Rewind() {
  begin_ = 0;
  end_ = 0;
  offset_ = 0;
  number_ = 0;
  at_end_ = false;
  error_.clear();
  if (::lseek(fd_.get(), 0, SEEK_SET) == 0) return true;
  error_ = path_ + ": cannot read it again from the start: " + std::strerror(errno);
  // With the buffer empty, this makes Next give false instead of reading from wherever the
  // descriptor stands.
  at_end_ = true;
  return false;
}

bool HistoryReader::Next(Frame& frame) {
  if (Fill(1) == 0) return false;
  frame = Frame{};
  frame.number = ++number_;
  frame.offset = Offset();
  const std::size_t size = SizeHere();
  if (size == kNotAFrame) {
    SkipNoFrame();
  } else if (ReadFrame(frame, size)) {
    return true;
  }
  if (!error_.empty()) return false;
  frame.state = Frame::State::kDamaged;
  // The position now stands behind the damage: bytes 100 to 159 make one damaged frame of size 60,
  // under one number. A torn frame that SkipNoFrame stepped back to comes out of the next call.
  frame.size = static_cast<std::size_t>(Offset() - frame.offset);
  frame.warning = DamagedWarning(path_, frame.number, frame.offset, Fill(1) == 0);
  return true;
}

}  // namespace historyfile
