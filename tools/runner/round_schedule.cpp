/*
 * Keeps a queue of due times, earliest on top. A device is either waiting there or running:
 * StartDue takes it out, and Finished puts it back with its next time unless its rounds are used
 * up.
 */
#include "tools/runner/round_schedule.h"

#include <algorithm>

namespace runner {

RoundSchedule::RoundSchedule(std::size_t devices, std::chrono::milliseconds interval,
                             std::optional<long> rounds, std::optional<long> seconds,
                             Clock::time_point start)
    : interval_(interval), rounds_(rounds), due_(devices, start) {
  if (seconds) deadline_ = start + std::chrono::seconds(*seconds);
  // With nothing queued the schedule is idle from the start.
  if (rounds_ && *rounds_ <= 0) return;
  for (std::size_t i = 0; i < devices; ++i) waiting_.push({start, static_cast<int>(i)});
}

void RoundSchedule::StartDue(Clock::time_point now, const std::function<void(int)>& start,
                             const std::function<bool()>& stop) {
  while (!waiting_.empty() && waiting_.top().at <= now && !stop()) {
    const int index = waiting_.top().index;
    // Taken out and counted before the call, so that `start` may itself call Finished.
    waiting_.pop();
    ++running_;
    start(index);
  }
}

RoundSchedule::Clock::time_point RoundSchedule::NextWake(Clock::time_point now) const {
  const Clock::time_point wake = waiting_.empty() ? now + std::chrono::hours(1) : waiting_.top().at;
  return deadline_ ? std::min(wake, *deadline_) : wake;
}

void RoundSchedule::Finished(int index, long done, Clock::time_point now) {
  --running_;
  if (rounds_ && done >= *rounds_) return;
  const auto i = static_cast<std::size_t>(index);
  // Counted from the due time, not the end: at 1000 ms, a round due at 0 that ends at 300 is next
  // due at 1000; one that ends at 2500, at 2500.
  due_[i] = std::max(due_[i] + interval_, now);
  waiting_.push({due_[i], index});
}

}  // namespace runner
