#pragma once

#include <cstddef>
#include <cstdint>

#include <boost/endian/conversion.hpp>

#include "modbus-device/register_block.h"

namespace registermap {

// Where the desk tools find things in a published record of any device
// type, as the device layer lays every record out (register_block.h): the
// data id, register n, the stamp last. Multi-byte fields are little-endian:
// the byte order of the units' processors, in which the plug-in stores them.
struct RecordLayout {
  static constexpr std::size_t kDataIdOffset = 0;
  static constexpr std::size_t kRegistersOffset = modbusdevice::kFirstRegisterOffset;
  static constexpr std::size_t kStampSize = modbusdevice::RecordSize(0) - kRegistersOffset;

  // Sizes that fit the shape and their register counts:
  static constexpr std::size_t kMinSize = modbusdevice::RecordSize(0);
  static constexpr bool Decodable(std::size_t size) {
    return size >= kMinSize && (size - kMinSize) % sizeof(std::uint16_t) == 0;
  }
  static constexpr int RegisterCountOf(std::size_t size) {
    return static_cast<int>((size - kMinSize) / sizeof(std::uint16_t));
  }

  static constexpr std::size_t RegisterOffset(int n) { return modbusdevice::RegisterOffset(n); }

  // `record` holds a decodable record.
  static std::uint32_t DataId(const unsigned char* record) {
    return boost::endian::load_little_u32(record + kDataIdOffset);
  }
  static std::uint16_t Register(const unsigned char* record, int n) {
    return boost::endian::load_little_u16(record + RegisterOffset(n));
  }
  // The host's time stamp: a 16-bit year, then month, day, hour, minute,
  // second a byte each, in the last bytes of a record of `size` bytes.
  static unsigned StampYear(const unsigned char* record, std::size_t size) {
    return boost::endian::load_little_u16(record + size - kStampSize);
  }
  static unsigned StampByte(const unsigned char* record, int k,  // 0: month .. 4: second
                            std::size_t size) {
    return record[size - kStampSize + 2 + static_cast<std::size_t>(k)];
  }
};

static_assert(RecordLayout::kRegistersOffset == RecordLayout::kDataIdOffset + 4,
              "the registers follow the 4-byte data id");
static_assert(RecordLayout::kStampSize == 7, "the host's stamp is 7 bytes");

}  // namespace registermap
