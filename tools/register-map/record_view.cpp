/*
 * Gives checked access to the fields of a published record. Of is the gate: it makes a view only
 * for a size that RecordLayout can decode, and the other methods read at the layout's offsets
 * without checking again. Stamp turns the time bytes into a ptime, which IsoTime can write as
 * text.
 */
#include "tools/register-map/record_view.h"

#include <exception>

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/date_time/posix_time/time_formatters.hpp>

namespace registermap {

std::optional<RecordView> RecordView::Of(const unsigned char* data, std::size_t size) {
  if (data == nullptr || !RecordLayout::Decodable(size)) return std::nullopt;
  return RecordView(data, size);
}

std::uint32_t RecordView::DataId() const { return RecordLayout::DataId(data_); }

// Does not check n, which has to be at least 0 and below the record's register count.
std::uint16_t RecordView::Register(int n) const { return RecordLayout::Register(data_, n); }

boost::posix_time::ptime RecordView::Stamp() const {
  const unsigned year = RecordLayout::StampYear(data_, size_);
  const unsigned month = RecordLayout::StampByte(data_, 0, size_);
  const unsigned day_of_month = RecordLayout::StampByte(data_, 1, size_);
  const unsigned hour = RecordLayout::StampByte(data_, 2, size_);
  const unsigned minute = RecordLayout::StampByte(data_, 3, size_);
  const unsigned second = RecordLayout::StampByte(data_, 4, size_);
  // Checked by hand because a time duration takes any count: hour 25 would quietly become 01:00 on
  // the next day.
  if (hour > 23 || minute > 59 || second > 59) return boost::posix_time::not_a_date_time;
  try {
    const boost::gregorian::date day(static_cast<unsigned short>(year),
                                     static_cast<unsigned short>(month),
                                     static_cast<unsigned short>(day_of_month));
    return {day, boost::posix_time::hours(hour) + boost::posix_time::minutes(minute) +
                     boost::posix_time::seconds(second)};
  } catch (const std::exception&) {
    // Year, month or day out of range: the gregorian types refuse them.
    return boost::posix_time::not_a_date_time;
  }
}

std::string IsoTime(const boost::posix_time::ptime& time) {
  // A stamp that was no valid time gives an empty string instead of "not-a-date-time".
  if (time.is_special()) return {};
  return boost::posix_time::to_iso_extended_string(time);
}

}  // namespace registermap
