#pragma once

// The history file: a sequence of frames, one per saved record, each
// appended with a single write(2) and followed by fdatasync. Three kinds of
// frame, told apart by their magic; all integers little-endian, the CRC the
// common IEEE CRC-32 of every byte of the frame before it:
//
//   "M7CK"  keyed, 387 bytes: magic, device key (4), a 375-byte record, CRC (4)
//   "M7CL"  keyed with a length, 16 + R bytes: magic, device key (4),
//           record length R (2, 0 < R <= 65535), R ^ 0xFFFF (2), the record, CRC (4)
//   "M7CH"  earlier versions, 387 bytes: magic, device index (2), record
//           length (2, always 375), the record, CRC (4)
//
// A 375-byte record is written as "M7CK", any other as "M7CL", so a file of
// meltrix7c_1 records is what earlier runners wrote and read. A reader that
// meets a damaged frame finds the next intact one by its magic and its CRC
// (docs/history-format.md has the whole rule).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace historyfile {

constexpr std::size_t kMagicSize = 4;
constexpr std::array<unsigned char, kMagicSize> kKeyedMagic = {'M', '7', 'C', 'K'};
constexpr std::array<unsigned char, kMagicSize> kSizedMagic = {'M', '7', 'C', 'L'};
constexpr std::array<unsigned char, kMagicSize> kIndexedMagic = {'M', '7', 'C', 'H'};

constexpr std::size_t kCrcSize = 4;
// "M7CK" and "M7CH" frames: the record size is implied by the magic.
constexpr std::size_t kFixedRecordSize = 375;
constexpr std::size_t kFixedHeaderSize = 8;
constexpr std::size_t kFixedFrameSize = kFixedHeaderSize + kFixedRecordSize + kCrcSize;
// "M7CL" frames.
constexpr std::size_t kSizedHeaderSize = 12;
constexpr std::size_t kMaxRecordSize = 0xFFFF;
constexpr std::size_t kMaxFrameSize = kSizedHeaderSize + kMaxRecordSize + kCrcSize;

enum class FrameKind { kKeyed, kSized, kIndexed };

std::uint32_t Crc32(const unsigned char* data, std::size_t size);

// What a frame keys its record by: the CRC-32 of the device's identity text,
// so a record goes back only to the device that saved it, wherever that
// device stands in the configuration.
std::uint32_t DeviceKey(const std::string& identity);

// True when a record of `length` bytes fits a frame (1 to kMaxRecordSize).
bool Storable(std::size_t length);

// The frame of a record of `length` bytes under a device key; throws
// desk::Failure (status 1) for a length that is not Storable.
std::vector<unsigned char> EncodeFrame(std::uint32_t key, const unsigned char* record,
                                       std::size_t length);

// What an intact frame holds; the record points into the frame.
struct FrameContent {
  FrameKind kind = FrameKind::kKeyed;
  std::uint32_t device = 0;  // the device key, or the device index of an "M7CH" frame
  const unsigned char* record = nullptr;
  std::size_t length = 0;
  bool Keyed() const { return kind != FrameKind::kIndexed; }
};

// The size of the frame whose first `available` bytes are `head`:
// kNotAFrame when they begin no frame (an unknown magic, or an "M7CL" length
// that fails its check), kTooFewBytes when more bytes are needed to tell.
constexpr std::size_t kNotAFrame = 0;
constexpr std::size_t kTooFewBytes = static_cast<std::size_t>(-1);
std::size_t FrameSize(const unsigned char* head, std::size_t available);

// Checks one whole frame of FrameSize bytes: nothing when damaged.
std::optional<FrameContent> CheckFrame(const unsigned char* frame, std::size_t size);

// True when the bytes begin like a history file: one of the magics, or the
// start of one when fewer than four bytes are given.
bool StartsLikeHistory(const unsigned char* data, std::size_t size);

}  // namespace historyfile
