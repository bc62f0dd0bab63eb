#include "tools/register-map/record_view.h"

#include <exception>

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/date_time/posix_time/time_formatters.hpp>
#include <boost/endian/conversion.hpp>

namespace registermap {

std::optional<RecordView> RecordView::Of(const unsigned char* data, std::size_t size) {
  if (data == nullptr || size != kRecordSize) return std::nullopt;
  return RecordView(data);
}

std::uint32_t RecordView::DataId() const {
  return boost::endian::load_little_u32(data_ + offsetof(meltrix7c_1_Data_t, data_id));
}

std::uint16_t RecordView::Register(int n) const {
  // The record type pins register n at the first register field plus 2n.
  return boost::endian::load_little_u16(data_ + offsetof(meltrix7c_1_Data_t, regs_0_85) +
                                        sizeof(std::uint16_t) * static_cast<std::size_t>(n));
}

boost::posix_time::ptime RecordView::Stamp() const {
  const unsigned char* stamp = data_ + offsetof(meltrix7c_1_Data_t, update_time);
  const unsigned year = boost::endian::load_little_u16(stamp);
  const unsigned hour = stamp[4];
  const unsigned minute = stamp[5];
  const unsigned second = stamp[6];
  if (hour > 23 || minute > 59 || second > 59) return boost::posix_time::not_a_date_time;
  try {
    const boost::gregorian::date day(static_cast<unsigned short>(year), stamp[2], stamp[3]);
    return {day, boost::posix_time::hours(hour) + boost::posix_time::minutes(minute) +
                     boost::posix_time::seconds(second)};
  } catch (const std::exception&) {
    // Year, month or day out of range: the gregorian types refuse them.
    return boost::posix_time::not_a_date_time;
  }
}

std::string IsoTime(const boost::posix_time::ptime& time) {
  if (time.is_special()) return {};
  return boost::posix_time::to_iso_extended_string(time);
}

}  // namespace registermap
