#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <queue>
#include <vector>

namespace runner {

// When each device's next call is due: every device from the start, then an
// interval after its previous call, or at once after a round that took
// longer than that, without catching up; none after its last round. It
// reads no clock: the caller says what time it is, so a test can drive it.
class RoundSchedule {
 public:
  using Clock = std::chrono::steady_clock;

  // `rounds`: per device, none for no limit; `seconds`: a time limit from
  // `start`, none for none.
  RoundSchedule(std::size_t devices, std::chrono::milliseconds interval, std::optional<long> rounds,
                std::optional<long> seconds, Clock::time_point start);

  bool Expired(Clock::time_point now) const { return deadline_ && now >= *deadline_; }
  // No round runs and none is due any more.
  bool Idle() const { return running_ == 0 && waiting_.empty(); }
  std::size_t Running() const { return running_; }
  std::size_t Devices() const { return due_.size(); }

  // Starts every round due by `now`, earliest first and of two at the same
  // time the device configured first, until `stop` says no more.
  void StartDue(Clock::time_point now, const std::function<void(int)>& start,
                const std::function<bool()>& stop);

  // When to look again: the next round due, or the time limit if earlier.
  Clock::time_point NextWake(Clock::time_point now) const;

  // The round of device `index` ended at `now`; it was its `done`-th.
  void Finished(int index, long done, Clock::time_point now);

 private:
  struct DueRound {
    Clock::time_point at;
    int index;
    bool operator>(const DueRound& other) const {
      return at != other.at ? at > other.at : index > other.index;
    }
  };

  std::chrono::milliseconds interval_;
  std::optional<long> rounds_;
  std::optional<Clock::time_point> deadline_;
  std::vector<Clock::time_point> due_;
  std::priority_queue<DueRound, std::vector<DueRound>, std::greater<>> waiting_;
  std::size_t running_ = 0;
};

}  // namespace runner
