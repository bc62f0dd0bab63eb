#pragma once

// A record with known bytes, written byte by byte as a record travels in the
// events and history files: register n at offset 4 + 2n, low byte first.
#include <array>
#include <cstddef>
#include <cstdint>

#include "tools/register-map/record_view.h"

namespace registermaptest {

class RecordBytes {
 public:
  RecordBytes& Set(int n, std::uint16_t value) {
    bytes_[4 + 2 * static_cast<std::size_t>(n)] = static_cast<unsigned char>(value & 0xFFU);
    bytes_[5 + 2 * static_cast<std::size_t>(n)] = static_cast<unsigned char>(value >> 8U);
    return *this;
  }
  RecordBytes& DataId(std::uint32_t id) {
    for (std::size_t i = 0; i < 4; ++i) bytes_[i] = static_cast<unsigned char>(id >> (8U * i));
    return *this;
  }
  // year, month, day, hour, minute, second
  RecordBytes& Stamp(unsigned year, unsigned char month, unsigned char day, unsigned char hour,
                     unsigned char minute, unsigned char second) {
    const std::array<unsigned char, 7> stamp = {static_cast<unsigned char>(year & 0xFFU),
                                                static_cast<unsigned char>(year >> 8U),
                                                month,
                                                day,
                                                hour,
                                                minute,
                                                second};
    for (std::size_t i = 0; i < stamp.size(); ++i) bytes_[368 + i] = stamp[i];
    return *this;
  }
  registermap::RecordView View() const {
    return *registermap::RecordView::Of(bytes_.data(), bytes_.size());
  }
  const std::array<unsigned char, 375>& bytes() const { return bytes_; }

 private:
  std::array<unsigned char, 375> bytes_{};
};

}  // namespace registermaptest
