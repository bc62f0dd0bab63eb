/*
 * Converts a Boost time into the host's seven-byte stamp, field by field, without any time zone
 * conversion.
 */
#include "host/get_ttime.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

ttime_t get_ttime(boost::posix_time::ptime time) {
  ttime_t out{};
  // Not-a-date-time and the infinities have no calendar fields; they give seven zero bytes.
  if (time.is_special()) return out;
  const auto date = time.date();
  const auto day_time = time.time_of_day();
  const auto year = static_cast<unsigned>(date.year());
  // Low byte first: 2024 is 0x07E8, stored as 0xE8, 0x07.
  out[0] = static_cast<std::uint8_t>(year & 0xFFU);
  out[1] = static_cast<std::uint8_t>((year >> 8U) & 0xFFU);
  out[2] = static_cast<std::uint8_t>(date.month().as_number());
  out[3] = static_cast<std::uint8_t>(date.day().as_number());
  out[4] = static_cast<std::uint8_t>(day_time.hours());
  out[5] = static_cast<std::uint8_t>(day_time.minutes());
  // Fractions of a second are dropped, not rounded.
  out[6] = static_cast<std::uint8_t>(day_time.seconds());
  return out;
}
