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

// The calendar time's parts in local time.
inline std::tm LocalParts(std::time_t calendar_time) {
  std::tm parts{};
  if (localtime_r(&calendar_time, &parts) == nullptr) {
    throw std::runtime_error("could not convert calendar time to local time");
  }
  return parts;
}

// The parts as the date library's time, in whole seconds.
inline boost::posix_time::ptime LocalTimeOf(const std::tm& parts) {
  const boost::gregorian::date day(static_cast<unsigned short>(parts.tm_year + 1900),
                                   static_cast<unsigned short>(parts.tm_mon + 1),
                                   static_cast<unsigned short>(parts.tm_mday));
  return {day, boost::posix_time::time_duration(parts.tm_hour, parts.tm_min, parts.tm_sec)};
}

// Local time in whole seconds, as the date library's second clock makes it.
inline boost::posix_time::ptime LocalTime(std::time_t calendar_time) {
  return LocalTimeOf(LocalParts(calendar_time));
}

// Local time of calendar seconds, remembered: the C library's conversion is
// the dearest step of a round, and a device polling once a second would pay
// it every round. A conversion also gives the later seconds of its local
// minute, which follow it one for one: a zone changes its offset only at the
// start of a local minute (its rules give hours and minutes), and a leap
// second (60) comes after 59. Any other second is converted anew. Safe to
// share between threads.
class LocalTimeMemo {
 public:
  boost::posix_time::ptime operator()(std::time_t calendar_time) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!known_ || calendar_time < second_ || calendar_time - second_ > reach_) {
      const std::tm parts = LocalParts(calendar_time);
      local_ = LocalTimeOf(parts);
      second_ = calendar_time;
      reach_ = 59 - parts.tm_sec;  // -1 in a leap second: no other second
      known_ = true;
    }
    return local_ + boost::posix_time::seconds(static_cast<long>(calendar_time - second_));
  }

 private:
  mutable std::mutex mutex_;
  mutable bool known_ = false;
  mutable std::time_t second_ = 0;
  mutable std::time_t reach_ = 0;  // how many seconds after second_ its local minute goes on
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
