/*
 * Encodes, checks, reads and appends the fixed-size frames of a history file. EncodeFrame and
 * CheckFrame are the two ends of the format: one seals a record under a checksum, the other
 * refuses whatever does not match it. ScanHistory walks bytes already in memory and
 * HistoryReader::Next walks an open file, both through CheckFrame, so they agree on what is
 * intact. HistoryFile::Open brings the file to a whole number of frames, which Append then relies
 * on, since readers find frame k by multiplication alone.
 */
#include "tools/host-runner/history.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <utility>

#include <boost/crc.hpp>
#include <boost/endian/conversion.hpp>

#include "tools/host-runner/output.h"
#include "tools/host-runner/regular_file.h"

namespace runner {

namespace {

using boost::endian::load_little_u16;
using boost::endian::load_little_u32;
using boost::endian::store_little_u32;

constexpr std::size_t kCrcOffset = kHistoryHeaderSize + kHistoryRecordSize;

bool HasMagic(const unsigned char* data, std::size_t size,
              const std::array<unsigned char, 4>& magic) {
  // A short input is compared only as far as it goes: "M7" passes, and so do zero bytes. An empty
  // file, or one torn inside its first magic, therefore still counts as a history. CheckFrame
  // passes the full frame size, so there all four bytes are compared.
  const std::size_t n = std::min(size, magic.size());
  return std::equal(data, data + n, magic.begin());
}

bool StartsLikeHistory(const unsigned char* data, std::size_t size) {
  return HasMagic(data, size, kHistoryMagic) || HasMagic(data, size, kIndexedHistoryMagic);
}

// Makes a newly created file's name survive a power loss, not only its data.
void SyncDirectoryOf(const std::string& path) {
  std::filesystem::path dir = std::filesystem::path(path).parent_path();
  // A bare file name has an empty parent path, which open() would refuse; its directory is the
  // current one.
  if (dir.empty()) dir = ".";
  const UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

// `number` counts from 1 but `offset` from 0; with `last` set, the number is left out of the text.
std::string DamagedWarning(const std::string& name, std::size_t number, std::uint64_t offset,
                           bool last) {
  return name + ": " +
         (last ? std::string("the last record") : "record " + std::to_string(number)) +
         " (at byte " + std::to_string(offset) + ") is damaged and skipped";
}

std::string NotHistory(const std::string& path) {
  return path +
         ": not a history file of meltrix7c-host (it does not begin with \"M7CK\" or \"M7CH\")";
}

std::string TornWarning(const std::string& name, std::size_t size) {
  return name + ": the last record is torn (" + std::to_string(size) + " of " +
         std::to_string(kHistoryFrameSize) + " bytes) and skipped";
}

}  // namespace

// Each call starts a fresh CRC, so nothing carries over between frames. The nine characters
// "123456789" give 0xCBF43926.
std::uint32_t Crc32(const unsigned char* data, std::size_t size) {
  boost::crc_32_type crc;
  crc.process_bytes(data, size);
  return crc.checksum();
}

std::uint32_t DeviceKey(const std::string& identity) {
  return Crc32(reinterpret_cast<const unsigned char*>(identity.data()), identity.size());
}

// No length is passed: `record` must point to at least kHistoryRecordSize bytes, which Append
// checks before calling.
HistoryFrame EncodeFrame(std::uint32_t key, const unsigned char* record) {
  HistoryFrame frame{};
  std::copy(kHistoryMagic.begin(), kHistoryMagic.end(), frame.begin());
  store_little_u32(frame.data() + 4, key);
  std::memcpy(frame.data() + kHistoryHeaderSize, record, kHistoryRecordSize);
  // Computed last, because it covers the magic, the key and the record.
  store_little_u32(frame.data() + kCrcOffset, Crc32(frame.data(), kCrcOffset));
  return frame;
}

std::optional<FrameContent> CheckFrame(const unsigned char* frame) {
  const bool keyed = HasMagic(frame, kHistoryFrameSize, kHistoryMagic);
  // Only an earlier frame has a length at bytes 6 and 7. In a keyed frame these are the upper half
  // of the key, so they must not be compared.
  const bool indexed = HasMagic(frame, kHistoryFrameSize, kIndexedHistoryMagic) &&
                       load_little_u16(frame + 6) == kHistoryRecordSize;
  if (!(keyed || indexed) || load_little_u32(frame + kCrcOffset) != Crc32(frame, kCrcOffset)) {
    return std::nullopt;
  }
  FrameContent content;
  content.keyed = keyed;
  // A key takes bytes 4 to 7, an index only bytes 4 and 5: there, 02 00 means device 2.
  content.device = keyed ? load_little_u32(frame + 4) : load_little_u16(frame + 4);
  // Not a copy: the pointer is good only while the caller's frame buffer stays in place and
  // unchanged.
  content.record = frame + kHistoryHeaderSize;
  return content;
}

HistoryScan ScanHistory(const std::string& bytes, const std::string& name) {
  HistoryScan scan;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (!StartsLikeHistory(data, bytes.size())) {
    scan.is_history = false;
    return scan;
  }
  // Two whole frames followed by 5 bytes give complete = 2 and tail = 5.
  scan.complete = bytes.size() / kHistoryFrameSize;
  scan.tail = bytes.size() % kHistoryFrameSize;
  for (std::size_t k = 0; k < scan.complete; ++k) {
    const std::optional<FrameContent> content = CheckFrame(data + k * kHistoryFrameSize);
    if (!content) {
      // With a torn tail behind it, the final whole frame is not the last record; the torn one is.
      const bool last = k + 1 == scan.complete && scan.tail == 0;
      scan.warnings.push_back(DamagedWarning(name, k + 1, k * kHistoryFrameSize, last));
      // The next frame is found by its position, so a damaged one costs only its own record.
      continue;
    }
    ++scan.intact;
    // Keys and indexes have separate maps because key 3 and index 3 are different things. A later
    // frame overwrites the entry of an earlier one, which leaves the newest record of each device.
    SavedRecord& saved = content->keyed ? scan.by_key[content->device]
                                        : scan.by_index[static_cast<int>(content->device)];
    saved.frame = k;
    saved.record.assign(content->record, content->record + kHistoryRecordSize);
  }
  if (scan.tail != 0) scan.warnings.push_back(TornWarning(name, scan.tail));
  return scan;
}

HistoryRead ReadHistory(const std::string& path) {
  HistoryRead result;
  const FileRead file = ReadRegularFile(path, std::numeric_limits<std::size_t>::max());
  switch (file.status) {
    case FileRead::Status::kOk:
      break;
    case FileRead::Status::kMissing:
      // Set apart from the other errors so that a caller can treat an absent file differently from
      // an unreadable one.
      result.missing = true;
      result.error = path + ": no such file";
      return result;
    case FileRead::Status::kDirectory:
      result.error = path + ": is a directory, not a history file";
      return result;
    case FileRead::Status::kNotRegular:
      result.error = path + ": not a regular file, so not a history file";
      return result;
    case FileRead::Status::kTooLarge:  // cannot happen without a limit
    case FileRead::Status::kFailed:
      result.error = path + ": cannot read: " + file.error;
      return result;
  }
  result.scan = ScanHistory(file.bytes, path);
  if (!result.scan.is_history) {
    result.error = NotHistory(path);
    return result;
  }
  result.ok = true;
  return result;
}

std::unique_ptr<HistoryReader> HistoryReader::Open(const std::string& path, std::string& error) {
  // Non-blocking, so that opening a FIFO does not wait for a writer; it is
  // refused below, and reads of a regular file do not heed the flag.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) {
    error = path + (errno == ENOENT ? std::string(": no such file")
                                    : ": cannot open: " + std::string(std::strerror(errno)));
    return nullptr;
  }
  struct stat info {};
  // Asked of the open descriptor, not the path, so the file checked is the very one that is read
  // later.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    error = path + ": not a regular file, so not a history file";
    return nullptr;
  }
  unsigned char head[4] = {};
  // pread leaves the file position at 0, so the first Next still starts at the first frame.
  const ssize_t n = ::pread(fd.get(), head, sizeof(head), 0);
  if (n < 0 || !StartsLikeHistory(head, static_cast<std::size_t>(n))) {
    error = NotHistory(path);
    return nullptr;
  }
  return std::unique_ptr<HistoryReader>(new HistoryReader(path, std::move(fd)));
}

// Fills buffer_ with one frame and judges it. A damaged or torn frame still returns true, with a
// warning in place of content; false means the end, or a read error if error() is not empty.
bool HistoryReader::Next(Frame& frame) {
  std::size_t got = 0;
  // read() may return less than was asked for, so a frame counts as short only once the end of the
  // file is reached.
  while (got < buffer_.size()) {
    const ssize_t n = ::read(fd_.get(), buffer_.data() + got, buffer_.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error_ = path_ + ": cannot read: " + std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got == 0) return false;
  // Clears the warning and content that the caller's frame still holds from the call before.
  frame = Frame{};
  frame.number = ++number_;
  frame.offset = offset_;
  frame.size = got;
  offset_ += got;
  if (got < buffer_.size()) {
    frame.warning = TornWarning(path_, got);
    // Reported as a frame of its own; the next call then reads nothing and returns false.
    return true;
  }
  // The content points into buffer_, so the next call to Next overwrites the record it names.
  frame.content = CheckFrame(buffer_.data());
  if (!frame.content) {
    // Whether it is the last one is known only by looking further: the
    // reader does not, and names it by number.
    frame.warning = DamagedWarning(path_, frame.number, frame.offset, false);
  }
  return true;
}

std::unique_ptr<HistoryFile> HistoryFile::Open(const std::string& path, std::string& error,
                                               std::vector<std::string>& warnings) {
  std::error_code ec;
  // Must be asked before open(), whose O_CREAT would make the answer always yes.
  const bool existed = std::filesystem::exists(path, ec);
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (!fd) {
    error = path + ": cannot open the history file: " + std::strerror(errno);
    return nullptr;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    error = path + ": the history file must be a regular file";
    return nullptr;
  }
  auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > 0) {
    unsigned char head[4] = {};
    const ssize_t n = ::pread(fd.get(), head, sizeof(head), 0);
    // Checked before anything is cut: the truncation below would otherwise shorten a file that is
    // no history. An empty or new file has nothing to check.
    if (n < 0 || !StartsLikeHistory(head, static_cast<std::size_t>(n))) {
      error = path + ": not a history file of meltrix7c-host; not appending to it";
      return nullptr;
    }
  }
  // A file of two frames and 5 bytes has torn = 5 and is cut back to two frames, so the next
  // append starts at a frame boundary.
  const std::uint64_t torn = size % kHistoryFrameSize;
  if (torn != 0) {
    if (::ftruncate(fd.get(), static_cast<off_t>(size - torn)) != 0) {
      error = path + ": cannot cut the torn last record: " + std::strerror(errno);
      return nullptr;
    }
    ::fdatasync(fd.get());
    // Append cuts back to this size after a partial write, so it must match the shortened file.
    size -= torn;
    warnings.push_back(path + ": cut off " + std::to_string(torn) + " bytes of a torn last record");
  }
  if (!existed) SyncDirectoryOf(path);
  return std::unique_ptr<HistoryFile>(new HistoryFile(path, std::move(fd), size));
}

void HistoryFile::Warn(const std::string& what) { PrintMessage(path_ + ": " + what); }

bool HistoryFile::Append(std::uint32_t key, const unsigned char* record, std::size_t length) {
  // EncodeFrame copies a fixed number of bytes: a shorter record would be read past its end, a
  // longer one silently cut.
  if (record == nullptr || length != kHistoryRecordSize) {
    Warn("a record of " + std::to_string(length) + " bytes is not stored (records have " +
         std::to_string(kHistoryRecordSize) + " bytes)");
    return false;
  }
  const HistoryFrame frame = EncodeFrame(key, record);
  ssize_t n = -1;
  // A write that fails with EINTR has written nothing, so repeating it cannot store the frame
  // twice.
  do {
    n = ::write(fd_.get(), frame.data(), frame.size());
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(frame.size())) {
    // Kept now because ftruncate and Warn may change errno. A short write sets no errno, so it is
    // reported as a full disk.
    const int saved = n < 0 ? errno : ENOSPC;
    // A partial frame would shift every later one: take it back.
    if (n > 0 && ::ftruncate(fd_.get(), static_cast<off_t>(size_)) != 0) {
      Warn("cannot take back a partly written record: " + std::string(std::strerror(errno)));
    }
    Warn("cannot store a record: " + std::string(std::strerror(saved)));
    return false;
  }
  // Counted before the sync: even if that fails, the frame is in the file, and a later cut must
  // not remove it.
  size_ += frame.size();
  if (::fdatasync(fd_.get()) != 0) {
    Warn("cannot sync a record to the disk: " + std::string(std::strerror(errno)));
    return false;
  }
  return true;
}

}  // namespace runner
