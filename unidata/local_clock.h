#pragma once

#include <ctime>
#include <functional>
#include <mutex>
#include <stdexcept>

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace unidata {

// Source of the calendar time; tests replace it to stand at a chosen second.
using TimeSource = std::function<std::time_t()>;

inline std::time_t SystemTime() { return std::time(nullptr); }

// Local time in whole seconds, as the date library's second clock makes it.
inline boost::posix_time::ptime LocalTime(std::time_t calendar_time) {
  std::tm parts{};
  if (localtime_r(&calendar_time, &parts) == nullptr) {
    throw std::runtime_error("could not convert calendar time to local time");
  }
  const boost::gregorian::date day(static_cast<unsigned short>(parts.tm_year + 1900),
                                   static_cast<unsigned short>(parts.tm_mon + 1),
                                   static_cast<unsigned short>(parts.tm_mday));
  return {day, boost::posix_time::time_duration(parts.tm_hour, parts.tm_min, parts.tm_sec)};
}

// Local time of the calendar second asked for last, remembered: a round and
// the staleness checks around it mostly ask for the same second, and the C
// library's conversion is the dearest step of a round. Safe to share between
// threads.
class LocalTimeMemo {
 public:
  boost::posix_time::ptime operator()(std::time_t calendar_time) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!known_ || calendar_time != second_) {
      local_ = LocalTime(calendar_time);
      second_ = calendar_time;
      known_ = true;
    }
    return local_;
  }

 private:
  mutable std::mutex mutex_;
  mutable bool known_ = false;
  mutable std::time_t second_ = 0;
  mutable boost::posix_time::ptime local_;
};

// Data older than this are stale; whole-second times make 60 s fresh, 61 s stale.
constexpr long long kDataTimeoutMicroseconds = 60'999'999;

inline bool IsStale(const boost::posix_time::ptime& now,
                    const boost::posix_time::ptime& last_update) {
  if (last_update.is_special()) return true;
  return (now - last_update).total_microseconds() > kDataTimeoutMicroseconds;
}

}  // namespace unidata
