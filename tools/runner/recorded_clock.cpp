/*
 * Keeps one recorded time for the whole process and moves it along with the stamps of records.
 * Follow turns a local stamp into calendar time and stores it through SetRecordedTime;
 * RecordedTime reads it back from whichever thread asks. The slot is shared by the process, while
 * the cached minute belongs to one RecordedClock.
 */
#include "tools/runner/recorded_clock.h"

#include <atomic>
#include <cstdint>
#include <limits>

#include <boost/date_time/posix_time/conversion.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace runner {

namespace {

// No recorded time: the lowest time_t, which no record's stamp gives.
constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();

std::atomic<std::int64_t>& Recorded() {
  static std::atomic<std::int64_t> recorded{kNone};
  return recorded;
}

}  // namespace

void SetRecordedTime(std::time_t time) { Recorded().store(static_cast<std::int64_t>(time)); }

void ClearRecordedTime() { Recorded().store(kNone); }

std::optional<std::time_t> RecordedTime() {
  // One load serves both the test and the result, so a change in between cannot mix them; relaxed
  // order is enough because no other data is handed over through this value.
  const std::int64_t recorded = Recorded().load(std::memory_order_relaxed);
  if (recorded == kNone) return std::nullopt;
  return static_cast<std::time_t>(recorded);
}

std::optional<std::time_t> CalendarTimeOf(const boost::posix_time::ptime& local) {
  if (local.is_special()) return std::nullopt;
  std::tm parts = boost::posix_time::to_tm(local);
  parts.tm_isdst = -1;  // the zone's rule for that day decides
  const std::time_t time = std::mktime(&parts);
  // -1 is also the last second of 1969, which no unit records.
  if (time == static_cast<std::time_t>(-1)) return std::nullopt;
  return time;
}

void RecordedClock::Follow(const boost::posix_time::ptime& stamp) {
  if (stamp.is_special()) return;
  const boost::posix_time::time_duration of_day = stamp.time_of_day();
  // A stamp of 12:34:56 gives the minute 12:34:00, and its 56 seconds are added back below.
  const boost::posix_time::ptime minute =
      stamp - boost::posix_time::seconds(of_day.seconds()) -
      boost::posix_time::microseconds(of_day.fractional_seconds());
  // A default ptime is not_a_date_time, so the first stamp is converted.
  if (minute_.is_special() || minute != minute_) {
    const std::optional<std::time_t> start = CalendarTimeOf(minute);
    if (!start) return;
    // Both cached fields change together, and only after a conversion that worked; a failed one
    // leaves cache and clock as they were.
    minute_ = minute;
    minute_time_ = *start;
  }
  const std::time_t time = minute_time_ + static_cast<std::time_t>(of_day.seconds());
  set_ = time;
  SetRecordedTime(time);
}

// Asks std::time rather than RecordedTime, since the question is what the program's own clock
// answers.
bool RecordedClock::InForce() const { return set_ && std::time(nullptr) == *set_; }

}  // namespace runner
