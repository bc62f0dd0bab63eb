#pragma once

#include <ctime>
#include <optional>

#include <boost/date_time/posix_time/ptime.hpp>

namespace runner {

// The calendar clock a rehearsal runs the plug-in on: while a recorded
// time is set, the host program's own `time` (which the plug-in's calls of
// the C library's `time` reach, tools/host-runner/recorded_time.cpp)
// answers with it; with none set, with the system's clock. Set on the
// rehearsing thread, read from any.
void SetRecordedTime(std::time_t time);
void ClearRecordedTime();
std::optional<std::time_t> RecordedTime();

// The calendar time of a record's local time stamp in the process's zone,
// as the plug-in's local time will read it back; nothing for a stamp that
// is no time. In the hour a zone repeats, the first of the two.
std::optional<std::time_t> CalendarTimeOf(const boost::posix_time::ptime& local);

// The recorded clock for the life of a rehearsal: it follows the records
// it is given, and the system's clock is back when it ends.
class RecordedClock {
 public:
  RecordedClock() = default;
  ~RecordedClock() { ClearRecordedTime(); }
  RecordedClock(const RecordedClock&) = delete;
  RecordedClock& operator=(const RecordedClock&) = delete;

  // The clock stands at the record's stamp; a stamp that is no time leaves
  // it where it was. A stamp in the local minute of the one before follows
  // it second for second, without the C library's conversion, the dearest
  // step of a record: a zone changes its offset only at the start of a
  // local minute.
  void Follow(const boost::posix_time::ptime& stamp);
  // A stamp was followed: the recorded time is set.
  bool Following() const { return set_.has_value(); }
  // Whether the calendar clock of this program answers with the recorded
  // time (false in a program without its own `time`, or before Following).
  bool InForce() const;

 private:
  std::optional<std::time_t> set_;
  boost::posix_time::ptime minute_;  // the start of the last converted stamp's local minute
  std::time_t minute_time_ = 0;      // its calendar time
};

}  // namespace runner
