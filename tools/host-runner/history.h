#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/host-runner/unique_fd.h"
#include "tools/register-map/record_layout.h"

namespace runner {

// The history file is a sequence of fixed-size frames, one per saved record,
// each written with a single write(2) and followed by fdatasync:
//
//   offset  size  field
//        0     4  magic "M7CK"
//        4     4  device key (DeviceKey), little-endian
//        8     R  the record, byte for byte (R: the record's size)
//    8 + R     4  CRC-32 (IEEE 802.3, as zlib) of the bytes before, little-endian
//
// Earlier versions wrote frames of the same size that name the device only by
// its position in the configuration; they are still read:
//
//        0     4  magic "M7CH"
//        4     2  device index, little-endian
//        6     2  record length R, little-endian
//
// Frame k starts at (12 + R) * k, so a torn or damaged frame never hides the
// frames before it, and a reader finds every intact one.
constexpr std::size_t kHistoryRecordSize = registermap::RecordLayout::kSize;
constexpr std::size_t kHistoryHeaderSize = 8;
constexpr std::size_t kHistoryFrameSize = kHistoryHeaderSize + kHistoryRecordSize + 4;
constexpr std::array<unsigned char, 4> kHistoryMagic = {'M', '7', 'C', 'K'};
constexpr std::array<unsigned char, 4> kIndexedHistoryMagic = {'M', '7', 'C', 'H'};

using HistoryFrame = std::array<unsigned char, kHistoryFrameSize>;

std::uint32_t Crc32(const unsigned char* data, std::size_t size);

// What a frame keys its record by: the CRC-32 of the device's identity text
// (see DeviceIdentity in config.h), so a record goes back only to the device
// that saved it, wherever that device stands in the configuration.
std::uint32_t DeviceKey(const std::string& identity);

HistoryFrame EncodeFrame(std::uint32_t key, const unsigned char* record);

// The last intact record of one device, and the number of its frame, so that
// records of the two kinds of frames can be told apart in age.
struct SavedRecord {
  std::size_t frame = 0;
  std::vector<unsigned char> record;
};

// What an intact frame holds; the record points into the frame.
struct FrameContent {
  bool keyed = true;                      // false: an earlier frame, naming its device by index
  std::uint32_t device = 0;               // the device key, or the device index of an earlier frame
  const unsigned char* record = nullptr;  // kHistoryRecordSize bytes
};
// Checks one whole frame (kHistoryFrameSize bytes): nothing when damaged.
std::optional<FrameContent> CheckFrame(const unsigned char* frame);

struct HistoryScan {
  bool is_history = true;                       // false: the bytes do not begin like a history file
  std::size_t intact = 0;                       // frames that passed every check
  std::size_t complete = 0;                     // whole frames, intact or not
  std::size_t tail = 0;                         // bytes of a torn frame at the end
  std::map<std::uint32_t, SavedRecord> by_key;  // frames with a device key
  std::map<int, SavedRecord> by_index;          // earlier frames, by device index
  std::vector<std::string> warnings;            // each begins with the file name
};

// Reads history bytes; `name` is the file name used in warnings.
HistoryScan ScanHistory(const std::string& bytes, const std::string& name);

struct HistoryRead {
  bool ok = false;
  bool missing = false;  // the file does not exist
  HistoryScan scan;
  std::string error;
};
// Reads a regular file only: a FIFO or a device is not a history file.
HistoryRead ReadHistory(const std::string& path);

// Reads a history file one frame at a time, so a file of any size takes the
// memory of one frame.
class HistoryReader {
 public:
  struct Frame {
    std::size_t number = 0;               // 1 for the first frame
    std::uint64_t offset = 0;             // of its first byte in the file
    std::size_t size = 0;                 // kHistoryFrameSize, less for a torn last frame
    std::optional<FrameContent> content;  // nothing when damaged or torn
    std::string warning;                  // when damaged or torn, beginning with the file name
  };

  // Nothing, with `error` naming the file, when it cannot be opened or is not
  // a history file.
  static std::unique_ptr<HistoryReader> Open(const std::string& path, std::string& error);

  // The next frame; false at the end of the file, or on a read error, which
  // error() then names.
  bool Next(Frame& frame);
  const std::string& error() const { return error_; }

 private:
  HistoryReader(std::string path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}

  std::string path_;
  UniqueFd fd_;
  HistoryFrame buffer_{};
  std::size_t number_ = 0;
  std::uint64_t offset_ = 0;
  std::string error_;
};

// Appends frames to a history file. At open, a torn frame left at the end by
// a crash is cut off (with a warning), so new frames stay aligned.
class HistoryFile {
 public:
  // Nothing, with `error` naming the file, when it cannot be opened or is not
  // a history file.
  static std::unique_ptr<HistoryFile> Open(const std::string& path, std::string& error,
                                           std::vector<std::string>& warnings);

  // True once the frame is written and synced. Failures are reported on
  // standard error and leave no partial frame behind.
  bool Append(std::uint32_t key, const unsigned char* record, std::size_t length);

 private:
  HistoryFile(std::string path, UniqueFd fd, std::uint64_t size)
      : path_(std::move(path)), fd_(std::move(fd)), size_(size) {}
  void Warn(const std::string& what);

  std::string path_;
  UniqueFd fd_;
  std::uint64_t size_;  // always a whole number of frames
};

}  // namespace runner
