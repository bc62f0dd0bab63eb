// The history reader over any bytes: it never crashes or hangs, and it
// accounts for every byte of a file that begins like a history, in order,
// as intact frames (whose checks hold), damaged frames, and at most one torn
// frame at the end.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "tools/desk/failure.h"
#include "tools/history-file/frame_codec.h"
#include "tools/history-file/history_reader.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = ::memfd_create("history", MFD_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  std::unique_ptr<historyfile::HistoryReader> reader;
  try {
    reader = historyfile::HistoryReader::Open("/proc/self/fd/" + std::to_string(fd));
  } catch (const desk::Failure&) {
    // Not a history file: refused, as the check below expects.
  }
  ::close(fd);
  Check(reader != nullptr || !historyfile::StartsLikeHistory(data, size < 4 ? size : 4) ||
        done != size);
  if (!reader) return 0;
  using State = historyfile::HistoryReader::Frame::State;
  std::uint64_t end = 0;
  bool torn = false;
  for (historyfile::HistoryReader::Frame frame; reader->Next(frame);) {
    Check(!torn);  // a torn frame is the last
    Check(frame.offset == end && frame.size > 0);
    end += frame.size;
    Check(end <= size);
    if (frame.state == State::kIntact) {
      Check(frame.content && historyfile::CheckFrame(data + frame.offset, frame.size));
    } else {
      Check(!frame.content && !frame.warning.empty());
      torn = frame.state == State::kTorn;
    }
  }
  Check(reader->error().empty() && end == size);
  return 0;
}
