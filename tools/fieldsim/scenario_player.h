// Plays a scenario (scenario_file.h) in time: from the clock it is given,
// what the unit is to serve now and when to look again. It serves nothing
// itself (scenario_feed.h does), so it is driven by any clock, a test's too.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "tools/fieldsim/scenario_file.h"

namespace fieldsim {

class ScenarioPlayer {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  // While a value ramps it is served anew this often.
  static constexpr std::chrono::milliseconds kRampStep{100};

  // The scenario's time 0 is now(), read here. `loop`: start again at the
  // last row's time, which must be after 0 (std::invalid_argument
  // otherwise). The scenario must outlive the player.
  ScenarioPlayer(const Scenario& scenario, bool loop, Now now = Clock::now);

  struct Step {
    // The value columns (Scenario::values) whose value is new, with it.
    std::vector<std::pair<std::size_t, double>> values;
    std::optional<UnitState> state;  // when it is new
    // The rows whose time came since the step before, in order (a row
    // comes once per pass).
    std::vector<std::size_t> rows;
    // When to take the next step; nothing once the scenario is over and
    // holds.
    std::optional<Clock::time_point> next;
  };
  // What changed between the last step (or the start) and now().
  Step Advance();

 private:
  using Nanos = std::chrono::nanoseconds;
  // The column's value at `position` of pass `pass`; nothing before its
  // first cell in the first pass.
  std::optional<double> ValueAt(std::size_t column, std::int64_t pass, Nanos position) const;
  std::optional<UnitState> StateAt(std::int64_t pass, Nanos position) const;
  bool Ramping(Nanos position) const;  // whether a column ramps there
  // The rows whose time lies in (from, to], since the start.
  void CollectRows(Nanos from, Nanos to, std::vector<std::size_t>& rows) const;
  std::optional<Nanos> NextRowTime(Nanos after) const;  // since the start
  std::pair<std::int64_t, Nanos> PassAndPosition(Nanos elapsed) const;

  const Scenario& scenario_;
  const bool loop_;
  const Now now_;
  const Clock::time_point start_;
  // The scenario's times in whole nanoseconds, so that the clock a step is
  // due at reaches them exactly.
  std::vector<std::vector<Nanos>> point_times_;
  std::vector<Nanos> state_times_;
  std::vector<Nanos> row_times_;
  Nanos length_;
  std::optional<Nanos> last_;  // elapsed at the last step
  std::vector<std::optional<double>> served_;
  std::optional<UnitState> state_;
};

}  // namespace fieldsim
