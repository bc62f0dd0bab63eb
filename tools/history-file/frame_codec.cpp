/*
 * Builds history frames and recognises them again. EncodeFrame chooses the layout from the
 * record's length and seals it with a CRC. A reader goes the other way in two steps: FrameSize
 * tells from the first bytes how long the frame is, or that it needs more of them, and CheckFrame
 * then takes exactly that many bytes and verifies them. The content it returns points into the
 * reader's buffer, which must outlive it.
 */
#include "tools/history-file/frame_codec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include <boost/endian/conversion.hpp>

#include "tools/desk/failure.h"

namespace historyfile {

namespace {

using boost::endian::load_little_u16;
using boost::endian::load_little_u32;
using boost::endian::store_little_u16;
using boost::endian::store_little_u32;

// The length follows the magic and the key, four bytes each; its complement at 10 ends the 12-byte
// header.
constexpr std::size_t kSizedLengthOffset = 8;

bool HasMagic(const unsigned char* data, std::size_t size,
              const std::array<unsigned char, kMagicSize>& magic) {
  // Compares only the bytes there are, so a short prefix can match several magics and no bytes at
  // all match every one.
  const std::size_t n = std::min(size, magic.size());
  return std::equal(data, data + n, magic.begin());
}

// The CRC-32 of the frames (Boost's crc_32_type: reflected 0x04C11DB7,
// all ones in and out), eight bytes a step ("slicing by eight"): every
// record of a replay is checked twice, once to survey the file and once to
// serve it, and a byte at a time the checksum was a tenth of a month's
// rehearsal. kCrcSlices[k][b] is the CRC of byte b followed by k zero bytes.
using CrcSlices = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr CrcSlices MakeCrcSlices() {
  CrcSlices slices{};
  for (std::uint32_t b = 0; b < 256; ++b) {
    std::uint32_t crc = b;
    // 0xEDB88320 is the polynomial 0x04C11DB7 with its bits reversed, as the right shift requires.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1U) ^ ((crc & 1U) != 0 ? 0xEDB88320U : 0U);
    slices[0][b] = crc;
  }
  for (std::size_t k = 1; k < slices.size(); ++k) {
    for (std::size_t b = 0; b < 256; ++b) {
      const std::uint32_t previous = slices[k - 1][b];
      // This is the ordinary byte step with a zero data byte: the low byte goes through the first
      // table and the rest moves down.
      slices[k][b] = (previous >> 8U) ^ slices[0][previous & 0xFFU];
    }
  }
  return slices;
}

constexpr CrcSlices kCrcSlices = MakeCrcSlices();

}  // namespace

std::uint32_t Crc32(const unsigned char* data, std::size_t size) {
  const CrcSlices& t = kCrcSlices;
  std::uint32_t crc = 0xFFFFFFFFU;
  for (; size >= 8; data += 8, size -= 8) {
    // The running CRC is 32 bits wide, so it is mixed into the first four bytes only. The first
    // byte has seven more after it in the block and so uses t[7]; the last uses t[0]. The
    // little-endian loads keep that byte order on any host.
    const std::uint32_t low = crc ^ load_little_u32(data);
    const std::uint32_t high = load_little_u32(data + 4);
    crc = t[7][low & 0xFFU] ^ t[6][(low >> 8U) & 0xFFU] ^ t[5][(low >> 16U) & 0xFFU] ^
          t[4][low >> 24U] ^ t[3][high & 0xFFU] ^ t[2][(high >> 8U) & 0xFFU] ^
          t[1][(high >> 16U) & 0xFFU] ^ t[0][high >> 24U];
  }
  // Takes the up to seven bytes left over: the 383 checked bytes of a 387-byte frame are 47 blocks
  // of eight and 7 single bytes.
  for (; size > 0; ++data, --size) crc = (crc >> 8U) ^ t[0][(crc ^ *data) & 0xFFU];
  return crc ^ 0xFFFFFFFFU;
}

std::uint32_t DeviceKey(const std::string& identity) {
  return Crc32(reinterpret_cast<const unsigned char*>(identity.data()), identity.size());
}

bool Storable(std::size_t length) { return length > 0 && length <= kMaxRecordSize; }

std::vector<unsigned char> EncodeFrame(std::uint32_t key, const unsigned char* record,
                                       std::size_t length) {
  // The length field has 16 bits: a longer record cut to them would make a
  // frame that every reader calls damaged.
  if (!Storable(length)) {
    throw desk::Failure(desk::kExitFailed, "a record of " + std::to_string(length) +
                                               " bytes does not fit a history frame (1 to " +
                                               std::to_string(kMaxRecordSize) + " bytes)");
  }
  // A record of 375 bytes gives 8 + 375 + 4 = 387 bytes; one of 376 needs the longer header and
  // gives 12 + 376 + 4 = 392.
  const bool fixed = length == kFixedRecordSize;
  const std::size_t header = fixed ? kFixedHeaderSize : kSizedHeaderSize;
  std::vector<unsigned char> frame(header + length + kCrcSize);
  const auto& magic = fixed ? kKeyedMagic : kSizedMagic;
  std::copy(magic.begin(), magic.end(), frame.begin());
  store_little_u32(frame.data() + 4, key);
  if (!fixed) {
    const auto size = static_cast<std::uint16_t>(length);
    store_little_u16(frame.data() + kSizedLengthOffset, size);
    // A length of 100 is stored as 0x0064 and then 0xFF9B, so a damaged length can be noticed
    // before the CRC is within reach.
    store_little_u16(frame.data() + kSizedLengthOffset + 2, static_cast<std::uint16_t>(~size));
  }
  std::memcpy(frame.data() + header, record, length);
  // The CRC covers the header as well as the record, so it has to be written last.
  const std::size_t crc_at = header + length;
  store_little_u32(frame.data() + crc_at, Crc32(frame.data(), crc_at));
  return frame;
}

std::size_t FrameSize(const unsigned char* head, std::size_t available) {
  // "M7" could still become a frame and asks for more bytes; "M8" is refused at once.
  if (available < kMagicSize) {
    return StartsLikeHistory(head, available) ? kTooFewBytes : kNotAFrame;
  }
  if (HasMagic(head, kMagicSize, kKeyedMagic) || HasMagic(head, kMagicSize, kIndexedMagic)) {
    return kFixedFrameSize;
  }
  if (!HasMagic(head, kMagicSize, kSizedMagic)) return kNotAFrame;
  if (available < kSizedHeaderSize) return kTooFewBytes;
  const std::uint16_t length = load_little_u16(head + kSizedLengthOffset);
  const std::uint16_t check = load_little_u16(head + kSizedLengthOffset + 2);
  // Zero is tested by itself because 0 and 0xFFFF would pass the complement check. The cast
  // matters: `~` works on an int, whose high bits would make the comparison fail for every length.
  if (length == 0 || static_cast<std::uint16_t>(~length) != check) return kNotAFrame;
  return kSizedHeaderSize + length + kCrcSize;
}

std::optional<FrameContent> CheckFrame(const unsigned char* frame, std::size_t size) {
  // This also turns away both special results of FrameSize and ensures that the size has room for
  // a header and a CRC, so the subtraction below cannot wrap.
  if (FrameSize(frame, size) != size) return std::nullopt;
  const std::size_t crc_at = size - kCrcSize;
  if (load_little_u32(frame + crc_at) != Crc32(frame, crc_at)) return std::nullopt;
  FrameContent content;
  if (HasMagic(frame, kMagicSize, kIndexedMagic)) {
    // Earlier versions wrote 375-byte records only, and said so.
    if (load_little_u16(frame + 6) != kFixedRecordSize) return std::nullopt;
    content.kind = FrameKind::kIndexed;
    // The index has only two bytes here; the two after it are the record length just checked.
    content.device = load_little_u16(frame + 4);
  } else {
    content.kind = HasMagic(frame, kMagicSize, kKeyedMagic) ? FrameKind::kKeyed : FrameKind::kSized;
    content.device = load_little_u32(frame + 4);
  }
  const std::size_t header =
      content.kind == FrameKind::kSized ? kSizedHeaderSize : kFixedHeaderSize;
  content.record = frame + header;
  // The length follows from the frame's size, whichever the kind: 383 - 8 = 375 for a fixed frame.
  content.length = crc_at - header;
  return content;
}

// Bytes after the fourth are not looked at, and empty input counts as a possible start.
bool StartsLikeHistory(const unsigned char* data, std::size_t size) {
  return HasMagic(data, size, kKeyedMagic) || HasMagic(data, size, kSizedMagic) ||
         HasMagic(data, size, kIndexedMagic);
}

}  // namespace historyfile
