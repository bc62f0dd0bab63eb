#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <boost/date_time/posix_time/ptime.hpp>

#include "tools/register-map/record_layout.h"

namespace registermap {

// Read access to a published record's bytes (as they travel in the events
// and history files), of any device type: the data id, the registers and
// the stamp (RecordLayout), little-endian, as on the target, whatever the
// desk machine is. The bytes must outlive the view.
class RecordView {
 public:
  // Nothing when `size` fits no record (RecordLayout::Decodable).
  static std::optional<RecordView> Of(const unsigned char* data, std::size_t size);

  std::size_t Size() const { return size_; }
  // The registers the record holds.
  int Registers() const { return RecordLayout::RegisterCountOf(size_); }
  std::uint32_t DataId() const;
  // Holding register n, 0 <= n < Registers().
  std::uint16_t Register(int n) const;
  // The round's local time from the record's 7-byte stamp (year, month, day,
  // hour, minute, second); not_a_date_time when the bytes are no valid time.
  boost::posix_time::ptime Stamp() const;

 private:
  RecordView(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  const unsigned char* data_;
  std::size_t size_;
};

// "2026-12-18T19:52:29" (ISO 8601 local time, no zone: the stamp carries
// none); empty for not_a_date_time. The one time format of the desk tools.
std::string IsoTime(const boost::posix_time::ptime& time);

// The record's time stamp for a heading: IsoTime, or "none".
std::string StampText(const RecordView& record);

}  // namespace registermap
