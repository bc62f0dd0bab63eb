#pragma once

#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/error_code.hpp>

#include "tools/runner/round_schedule.h"

namespace runner {

// The driving loop: every device's rounds as the schedule says, on an
// event loop. `start(index, ended)` begins a round of device `index` and
// returns at once; the round calls `ended` when it is over, on any thread,
// and the loop takes it back on its own thread: the schedule is touched
// there alone. Between rounds the loop waits on a Timer for the next one
// due (boost::asio::steady_timer; a test's, on a fake clock), and reads the
// time from Clock, the timer's.
//
// The rounds end once every device did its rounds, at the time limit, or
// when `stopping` says so (asked before each round starts and at Wake):
// then no round starts any more, and those under way finish first.
template <typename Timer, typename Clock = typename Timer::clock_type>
class RoundLoop {
 public:
  using StartRound = std::function<void(int index, std::function<void()> ended)>;
  static_assert(std::is_same_v<decltype(Clock::now()), RoundSchedule::Clock::time_point>,
                "the schedule's time");

  RoundLoop(boost::asio::io_context& io, RoundSchedule schedule, StartRound start,
            std::function<bool()> stopping)
      : io_(io),
        timer_(io),
        schedule_(std::move(schedule)),
        start_(std::move(start)),
        stopping_(std::move(stopping)) {}
  RoundLoop(const RoundLoop&) = delete;
  RoundLoop& operator=(const RoundLoop&) = delete;

  // On the loop: starts the rounds. `over` runs on the loop once they
  // ended, as the last thing this does: it may destroy this.
  void Start(std::function<void()> over) {
    over_ = std::move(over);
    Step();
  }

  // On the loop: `stopping` may have changed its answer.
  void Wake() {
    if (ended_) return;
    if (waiting_) {
      // Its handler steps; when it is already due, cancelling does nothing
      // and the handler steps all the same.
      timer_.cancel();
    } else {
      Step();
    }
  }

 private:
  void Step() {
    const RoundSchedule::Clock::time_point now = Clock::now();
    if (!ending_ && (stopping_() || schedule_.Expired(now))) ending_ = true;
    if (!ending_) {
      schedule_.StartDue(
          now, [this](int index) { Begin(index); }, stopping_);
      if (stopping_()) ending_ = true;
    }
    if (schedule_.Idle() || (ending_ && schedule_.Running() == 0)) {
      End();
      return;
    }
    if (ending_) return;  // the last round under way steps again
    timer_.expires_at(schedule_.NextWake(now));
    waiting_ = true;
    timer_.async_wait([this](const boost::system::error_code&) {
      waiting_ = false;
      Step();
    });
  }

  void Begin(int index) {
    start_(index, [this, index] { boost::asio::post(io_, [this, index] { Finished(index); }); });
  }

  void Finished(int index) {
    schedule_.Finished(index, ++done_.at(static_cast<std::size_t>(index)), Clock::now());
    Wake();
  }

  void End() {
    ended_ = true;
    const std::function<void()> over = std::move(over_);
    over();
  }

  boost::asio::io_context& io_;
  Timer timer_;
  RoundSchedule schedule_;
  StartRound start_;
  std::function<bool()> stopping_;
  std::function<void()> over_;
  // Rounds ended, by device.
  std::vector<long> done_ = std::vector<long>(schedule_.Devices());
  bool waiting_ = false;  // on the timer
  bool ending_ = false;   // no round starts any more
  bool ended_ = false;
};

}  // namespace runner
