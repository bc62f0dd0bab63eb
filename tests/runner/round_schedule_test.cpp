#include "tools/runner/round_schedule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace {

using runner::RoundSchedule;
using std::chrono::milliseconds;
using Clock = RoundSchedule::Clock;

// A round's start: which device, how many milliseconds from the start.
struct Started {
  int device;
  long at_ms;
  bool operator==(const Started& other) const {
    return device == other.device && at_ms == other.at_ms;
  }
};

// The runner's loop on a clock that moves only when nothing is due: rounds
// start as the schedule says, each takes its device's time, and the clock
// jumps to the next finish or wake. Returns each device's start times in
// milliseconds from the start, in the order they started.
std::vector<Started> Drive(RoundSchedule& schedule, Clock::time_point start,
                           const std::vector<long>& round_ms) {
  Clock::time_point now = start;
  std::vector<Started> started;
  std::multimap<Clock::time_point, int> finishing;
  std::map<int, long> done;
  for (int step = 0; step < 1000; ++step) {
    if (schedule.Expired(now)) break;
    schedule.StartDue(
        now,
        [&](int index) {
          started.push_back({index, static_cast<long>((now - start) / milliseconds(1))});
          finishing.emplace(now + milliseconds(round_ms.at(static_cast<std::size_t>(index))),
                            index);
        },
        [] { return false; });
    if (schedule.Idle()) break;
    Clock::time_point next = schedule.NextWake(now);
    if (!finishing.empty() && finishing.begin()->first < next) next = finishing.begin()->first;
    now = std::max(now, next);
    while (!finishing.empty() && finishing.begin()->first <= now) {
      const int index = finishing.begin()->second;
      finishing.erase(finishing.begin());
      schedule.Finished(index, ++done[index], now);
    }
  }
  return started;
}

struct Case {
  const char* what;
  std::size_t devices;
  long interval_ms;
  std::optional<long> rounds;
  std::optional<long> seconds;
  std::vector<long> round_ms;  // per device
  std::vector<Started> expected;
};

TEST(RoundSchedule, StartsEachDevicesRoundsAnIntervalApartWithoutCatchingUp) {
  const Case cases[] = {
      {"every device at the start, in configured order, then an interval apart",
       2,
       100,
       3,
       std::nullopt,
       {10, 20},
       {{0, 0}, {1, 0}, {0, 100}, {1, 100}, {0, 200}, {1, 200}}},
      {"a round longer than the interval: the next one at once, the lost ones not made up",
       1,
       100,
       4,
       std::nullopt,
       {250},
       {{0, 0}, {0, 250}, {0, 500}, {0, 750}}},
      {"a slow device delays only itself",
       2,
       100,
       3,
       std::nullopt,
       {10, 350},
       {{0, 0}, {1, 0}, {0, 100}, {0, 200}, {1, 350}, {1, 700}}},
      {"an interval of 0: back to back", 1, 0, 3, std::nullopt, {5}, {{0, 0}, {0, 5}, {0, 10}}},
      {"no rounds: nothing starts", 3, 100, 0, std::nullopt, {1, 1, 1}, {}},
      {"the time limit ends rounds that are not due by it",
       1,
       400,
       std::nullopt,
       1,
       {10},
       {{0, 0}, {0, 400}, {0, 800}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Clock::time_point start{std::chrono::hours(7)};
    RoundSchedule schedule(c.devices, milliseconds(c.interval_ms), c.rounds, c.seconds, start);
    EXPECT_EQ(Drive(schedule, start, c.round_ms), c.expected);
  }
}

TEST(RoundSchedule, WakesForTheNextRoundOrTheTimeLimitAndStopsWhenAsked) {
  const Clock::time_point start{std::chrono::hours(7)};
  RoundSchedule schedule(2, milliseconds(300), std::nullopt, 1, start);
  std::vector<int> started;
  const auto record = [&started](int index) { started.push_back(index); };

  // A stop asked for before the second device: it does not start.
  schedule.StartDue(start, record, [&started] { return started.size() == 1; });
  EXPECT_EQ(started, std::vector<int>{0});
  EXPECT_FALSE(schedule.Idle());

  schedule.Finished(0, 1, start + milliseconds(20));
  EXPECT_EQ(schedule.NextWake(start + milliseconds(20)), start);  // device 1 is still due
  schedule.StartDue(start + milliseconds(20), record, [] { return false; });
  EXPECT_EQ(started, (std::vector<int>{0, 1}));
  EXPECT_EQ(schedule.NextWake(start + milliseconds(20)), start + milliseconds(300));

  schedule.Finished(1, 1, start + milliseconds(900));
  // Device 1 is due at once, device 0 at 300 ms: the earlier first.
  EXPECT_EQ(schedule.NextWake(start + milliseconds(900)), start + milliseconds(300));
  EXPECT_FALSE(schedule.Expired(start + milliseconds(999)));
  EXPECT_TRUE(schedule.Expired(start + milliseconds(1000)));
  // No round is running but some are due: not idle.
  EXPECT_FALSE(schedule.Idle());
}

}  // namespace
