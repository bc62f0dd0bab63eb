// The driving loop as the runner runs it: on a fake clock, with fake
// devices whose rounds take fake time, and on the real clock with the
// rounds on a thread pool.
#include "tools/runner/round_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

namespace {

using runner::RoundSchedule;
using std::chrono::milliseconds;
using TimePoint = RoundSchedule::Clock::time_point;
using Handler = std::function<void(const boost::system::error_code&)>;

// Time that moves only when nothing is ready to run: then it jumps to the
// end of the earliest wait, whose handler is posted. One per test program,
// as a clock is; each test starts it afresh.
class FakeTime {
 public:
  static TimePoint Now() { return now_; }
  static void Reset() {
    now_ = TimePoint(std::chrono::hours(7));
    waits_.clear();
  }

  static std::size_t Add(TimePoint at, boost::asio::io_context& io, Handler handler) {
    waits_.emplace(next_, Wait{at, &io, std::move(handler)});
    return next_++;
  }
  static void Cancel(std::size_t id) {
    const auto found = waits_.find(id);
    if (found == waits_.end()) return;
    boost::asio::post(*found->second.io, [handler = std::move(found->second.handler)] {
      handler(boost::asio::error::operation_aborted);
    });
    waits_.erase(found);
  }

  // Runs `io` until nothing is ready and no wait is left.
  static void Run(boost::asio::io_context& io) {
    for (int step = 0; step < 100000; ++step) {
      io.restart();
      if (io.poll() != 0) continue;
      if (waits_.empty()) return;
      auto earliest = waits_.begin();
      for (auto wait = waits_.begin(); wait != waits_.end(); ++wait) {
        if (wait->second.at < earliest->second.at) earliest = wait;
      }
      now_ = std::max(now_, earliest->second.at);
      boost::asio::post(*earliest->second.io, [handler = std::move(earliest->second.handler)] {
        handler(boost::system::error_code());
      });
      waits_.erase(earliest);
    }
    ADD_FAILURE() << "the loop does not end";
  }

 private:
  struct Wait {
    TimePoint at;
    boost::asio::io_context* io;
    Handler handler;
  };
  static inline TimePoint now_;
  static inline std::map<std::size_t, Wait> waits_;  // by the order they began
  static inline std::size_t next_ = 0;
};

// What the loop reads the time from.
struct FakeClock {
  static TimePoint now() { return FakeTime::Now(); }
};

// What the loop asks of boost::asio::steady_timer, on the fake clock.
class FakeTimer {
 public:
  explicit FakeTimer(boost::asio::io_context& io) : io_(io) {}
  ~FakeTimer() { cancel(); }
  FakeTimer(const FakeTimer&) = delete;
  FakeTimer& operator=(const FakeTimer&) = delete;

  void expires_at(TimePoint at) {
    cancel();
    at_ = at;
  }
  void async_wait(Handler handler) {
    waits_.push_back(FakeTime::Add(at_, io_, std::move(handler)));
  }
  void cancel() {
    for (const std::size_t id : waits_) FakeTime::Cancel(id);
    waits_.clear();
  }

 private:
  boost::asio::io_context& io_;
  TimePoint at_;
  std::vector<std::size_t> waits_;
};

// A round's start: which device, how many milliseconds from the start.
struct Started {
  int device;
  long at_ms;
  bool operator==(const Started& other) const {
    return device == other.device && at_ms == other.at_ms;
  }
};

long MsSince(TimePoint start) {
  return static_cast<long>((FakeTime::Now() - start) / milliseconds(1));
}

struct Case {
  const char* what;
  long interval_ms;
  std::optional<long> rounds;
  std::optional<long> seconds;
  std::vector<long> round_ms;             // per device
  std::optional<long> stop_at_ms;         // a stop signal then
  std::optional<std::size_t> stop_after;  // a stop asked for once this many rounds started
  std::vector<Started> expected;
  long over_ms;  // when the loop said it ended
};

TEST(RoundLoop, RunsEachDevicesRoundsAsScheduledUntilTheirEnd) {
  const Case cases[] = {
      {"every device at the start, then an interval apart, until --rounds",
       100,
       3,
       std::nullopt,
       {10, 20},
       std::nullopt,
       std::nullopt,
       {{0, 0}, {1, 0}, {0, 100}, {1, 100}, {0, 200}, {1, 200}},
       220},
      {"a slow device delays only itself",
       100,
       3,
       std::nullopt,
       {10, 350},
       std::nullopt,
       std::nullopt,
       {{0, 0}, {1, 0}, {0, 100}, {0, 200}, {1, 350}, {1, 700}},
       1050},
      {"a round longer than the interval: the next one at once, the lost ones not made up",
       100,
       3,
       std::nullopt,
       {250},
       std::nullopt,
       std::nullopt,
       {{0, 0}, {0, 250}, {0, 500}},
       750},
      {"--seconds ends the rounds at the limit",
       400,
       std::nullopt,
       1,
       {10},
       std::nullopt,
       std::nullopt,
       {{0, 0}, {0, 400}, {0, 800}},
       1000},
      {"--seconds: the round under way at the limit finishes",
       400,
       std::nullopt,
       1,
       {300},
       std::nullopt,
       std::nullopt,
       {{0, 0}, {0, 400}, {0, 800}},
       1100},
      {"a stop starts no round and waits for those under way",
       100,
       std::nullopt,
       std::nullopt,
       {10, 350},
       150,
       std::nullopt,
       {{0, 0}, {1, 0}, {0, 100}},
       350},
      {"a stop while every device waits ends at once",
       100,
       std::nullopt,
       std::nullopt,
       {10, 10},
       150,
       std::nullopt,
       {{0, 0}, {1, 0}, {0, 100}, {1, 100}},
       150},
      {"a stop asked for among the rounds due together: the others do not start",
       100,
       std::nullopt,
       std::nullopt,
       {10, 10, 10},
       std::nullopt,
       2,
       {{0, 0}, {1, 0}},
       10},
      {"no rounds: nothing starts",
       100,
       0,
       std::nullopt,
       {10, 10},
       std::nullopt,
       std::nullopt,
       {},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeTime::Reset();
    const TimePoint start = FakeTime::Now();
    boost::asio::io_context io;
    std::vector<Started> started;
    std::vector<bool> in_round(c.round_ms.size(), false);
    bool stop = false;
    std::optional<long> over_ms;
    runner::RoundLoop<FakeTimer, FakeClock> rounds(
        io,
        RoundSchedule(c.round_ms.size(), milliseconds(c.interval_ms), c.rounds, c.seconds, start),
        [&](int index, std::function<void()> ended) {
          const auto i = static_cast<std::size_t>(index);
          EXPECT_FALSE(in_round[i]) << "device " << index << " runs two rounds at once";
          in_round[i] = true;
          started.push_back({index, MsSince(start)});
          FakeTime::Add(FakeTime::Now() + milliseconds(c.round_ms[i]), io,
                        [&in_round, i, ended = std::move(ended)](const boost::system::error_code&) {
                          in_round[i] = false;
                          ended();
                        });
        },
        [&] { return stop || (c.stop_after && started.size() >= *c.stop_after); });
    if (c.stop_at_ms) {
      FakeTime::Add(start + milliseconds(*c.stop_at_ms), io, [&](const boost::system::error_code&) {
        stop = true;
        rounds.Wake();
      });
    }
    boost::asio::post(io, [&] { rounds.Start([&] { over_ms = MsSince(start); }); });
    FakeTime::Run(io);
    EXPECT_EQ(started, c.expected);
    EXPECT_EQ(over_ms, c.over_ms);
  }
}

// On the real clock, the rounds on a pool as the runner has them: every
// device does its rounds, none two at once, and the loop ends after the
// last.
TEST(RoundLoop, TakesRoundsBackFromAPoolOfThreads) {
  constexpr std::size_t kDevices = 4;
  constexpr long kRounds = 25;
  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);
  boost::asio::thread_pool pool(3);
  std::vector<std::atomic<bool>> in_round(kDevices);
  std::vector<std::atomic<long>> done(kDevices);
  std::atomic<bool> overlapped{false};
  bool over = false;
  runner::RoundLoop<boost::asio::steady_timer> rounds(
      io,
      RoundSchedule(kDevices, milliseconds(0), kRounds, std::nullopt,
                    std::chrono::steady_clock::now()),
      [&](int index, std::function<void()> ended) {
        boost::asio::post(pool, [&, index, ended = std::move(ended)] {
          const auto i = static_cast<std::size_t>(index);
          if (in_round[i].exchange(true)) overlapped = true;
          ++done[i];
          in_round[i] = false;
          ended();
        });
      },
      [] { return false; });
  boost::asio::post(io, [&] {
    rounds.Start([&] {
      over = true;
      work.reset();
    });
  });
  io.run();
  pool.join();
  EXPECT_TRUE(over);
  EXPECT_FALSE(overlapped);
  for (std::size_t i = 0; i < kDevices; ++i) EXPECT_EQ(done[i], kRounds) << "device " << i;
}

}  // namespace
