#pragma once

#include <cstddef>
#include <cstdint>

#include <boost/endian/conversion.hpp>

#include "plugin/meltrix7c_1_data.h"

namespace registermap {

// Where the desk tools find things in a published record, taken from the
// record type itself. Multi-byte fields are little-endian: the byte order
// of the units' processors, in which the plug-in stores them.
struct RecordLayout {
  static constexpr std::size_t kSize = sizeof(meltrix7c_1_Data_t);
  static constexpr std::size_t kDataIdOffset = offsetof(meltrix7c_1_Data_t, data_id);
  static constexpr std::size_t kRegistersOffset = offsetof(meltrix7c_1_Data_t, regs_0_85);
  static constexpr std::size_t kStampOffset = offsetof(meltrix7c_1_Data_t, update_time);
  // The registers fill the record from the first register to the stamp.
  static constexpr int kRegisterCount =
      static_cast<int>((kStampOffset - kRegistersOffset) / sizeof(std::uint16_t));

  // Every device type's record has this shape: the data id, its registers,
  // the stamp last. Sizes that fit it and their register counts:
  static constexpr std::size_t kStampSize = 7;
  static constexpr std::size_t kMinSize = kRegistersOffset + kStampSize;
  static constexpr bool Decodable(std::size_t size) {
    return size >= kMinSize && (size - kMinSize) % sizeof(std::uint16_t) == 0;
  }
  static constexpr int RegisterCountOf(std::size_t size) {
    return static_cast<int>((size - kMinSize) / sizeof(std::uint16_t));
  }

  static constexpr std::size_t RegisterOffset(int n) {
    return kRegistersOffset + sizeof(std::uint16_t) * static_cast<std::size_t>(n);
  }

  // `record` holds kSize bytes.
  static std::uint32_t DataId(const unsigned char* record) {
    return boost::endian::load_little_u32(record + kDataIdOffset);
  }
  static std::uint16_t Register(const unsigned char* record, int n) {
    return boost::endian::load_little_u16(record + RegisterOffset(n));
  }
  // The host's time stamp: a 16-bit year, then month, day, hour, minute,
  // second a byte each, in the last bytes of a record of `size` bytes.
  static unsigned StampYear(const unsigned char* record, std::size_t size = kSize) {
    return boost::endian::load_little_u16(record + size - kStampSize);
  }
  static unsigned StampByte(const unsigned char* record, int k,  // 0: month .. 4: second
                            std::size_t size = kSize) {
    return record[size - kStampSize + 2 + static_cast<std::size_t>(k)];
  }
};

static_assert(RecordLayout::kRegistersOffset ==
                  RecordLayout::kDataIdOffset + sizeof(meltrix7c_1_Data_t::data_id),
              "the registers follow the data id");
static_assert(RecordLayout::kStampOffset + RecordLayout::kStampSize == RecordLayout::kSize &&
                  RecordLayout::RegisterCountOf(RecordLayout::kSize) ==
                      RecordLayout::kRegisterCount,
              "the stamp ends the record");

}  // namespace registermap
