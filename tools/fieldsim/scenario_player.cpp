/*
 * Turns a scenario's table into timed steps by polling a clock. Each Advance takes the time
 * elapsed since construction, splits it into a pass and a position within that pass, looks up what
 * holds there and reports only what differs from the step before, with the rows crossed and the
 * time to call again. The constructor converts the cell times once into sorted nanosecond lists
 * that run parallel to the scenario's own, so every lookup is a binary search whose index fits
 * both. Advance updates last_, served_ and state_ without a lock, so its calls must not overlap.
 */
#include "tools/fieldsim/scenario_player.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace fieldsim {

namespace {

using Nanos = std::chrono::nanoseconds;

// Rounds to the nearest nanosecond, because most decimals have no exact double and truncation
// could put a time one nanosecond early. Cells and rows both pass through here, so equal seconds
// give equal times.
Nanos ToNanos(double seconds) { return Nanos(std::llround(seconds * 1e9)); }

// The index of the last time at or before `at`; nothing when all are later.
std::optional<std::size_t> LastAtOrBefore(const std::vector<Nanos>& times, Nanos at) {
  // upper_bound finds the first time strictly later, so the one before it is the answer: with 0,
  // 10 and 20 s, a position of 10 s gives index 1 and 9 s gives index 0. An empty list gives
  // nothing.
  const auto after = std::upper_bound(times.begin(), times.end(), at);
  if (after == times.begin()) return std::nullopt;
  return static_cast<std::size_t>(after - times.begin() - 1);
}

}  // namespace

// Members are initialised in the order the class declares them, so now_ must stay declared before
// start_, which calls it.
ScenarioPlayer::ScenarioPlayer(const Scenario& scenario, bool loop, Now now)
    : scenario_(scenario),
      loop_(loop),
      now_(std::move(now)),
      start_(now_()),
      length_(ToNanos(scenario.Length())),
      served_(scenario.values.size()) {
  // PassAndPosition divides by length_ when looping. The rounded value is tested, so a last row at
  // a tenth of a nanosecond is refused like one at 0.
  if (loop_ && length_.count() <= 0) {
    throw std::invalid_argument(scenario.name +
                                ": a scenario that loops needs a last row after 0 seconds");
  }
  for (const std::vector<ScenarioPoint>& points : scenario.points) {
    std::vector<Nanos>& times = point_times_.emplace_back();
    for (const ScenarioPoint& point : points) times.push_back(ToNanos(point.seconds));
  }
  for (const StatePoint& point : scenario.states) state_times_.push_back(ToNanos(point.seconds));
  for (const ScenarioRow& row : scenario.rows) row_times_.push_back(ToNanos(row.seconds));
}

// With a length of 30 s, 65 s is pass 2 at 5 s, and exactly 30 s is already pass 1 at 0. Without a
// loop the position runs on past the last row, where the lookups keep finding the last cell.
std::pair<std::int64_t, Nanos> ScenarioPlayer::PassAndPosition(Nanos elapsed) const {
  if (!loop_) return {0, elapsed};
  return {elapsed / length_, elapsed % length_};
}

std::optional<double> ScenarioPlayer::ValueAt(std::size_t column, std::int64_t pass,
                                              Nanos position) const {
  const std::vector<ScenarioPoint>& points = scenario_.points[column];
  const std::vector<Nanos>& times = point_times_[column];
  // Also guards points.back() below, which needs at least one cell.
  if (points.empty()) return std::nullopt;
  const std::optional<std::size_t> at = LastAtOrBefore(times, position);
  // Before the column's first cell of a later pass: what the pass before ended with.
  if (!at) return pass > 0 ? std::optional<double>(points.back().number) : std::nullopt;
  const std::size_t i = *at;
  if (i + 1 == points.size() || !points[i + 1].ramp) return points[i].number;
  // The next cell lies strictly after the position, so the divisor is above zero and the share
  // stays below 1. From 48 at 0 s to 44 at 10 s, a position of 2.5 s gives a share of 0.25 and the
  // value 47. The end value itself comes when the lookup moves on to that cell.
  const double share = static_cast<double>((position - times[i]).count()) /
                       static_cast<double>((times[i + 1] - times[i]).count());
  return points[i].number + (points[i + 1].number - points[i].number) * share;
}

// Follows the same lookup as ValueAt, but states switch at their cell and have nothing between
// them.
std::optional<UnitState> ScenarioPlayer::StateAt(std::int64_t pass, Nanos position) const {
  if (scenario_.states.empty()) return std::nullopt;
  const std::optional<std::size_t> at = LastAtOrBefore(state_times_, position);
  if (!at) {
    return pass > 0 ? std::optional<UnitState>(scenario_.states.back().state) : std::nullopt;
  }
  return scenario_.states[*at].state;
}

bool ScenarioPlayer::Ramping(Nanos position) const {
  for (std::size_t c = 0; c < point_times_.size(); ++c) {
    const std::optional<std::size_t> at = LastAtOrBefore(point_times_[c], position);
    if (at && *at + 1 < scenario_.points[c].size() && scenario_.points[c][*at + 1].ramp) {
      return true;
    }
  }
  return false;
}

void ScenarioPlayer::CollectRows(Nanos from, Nanos to, std::vector<std::size_t>& rows) const {
  // The rows of one pass that begins at `offset`, by their times.
  const auto pass_rows = [&](Nanos offset) {
    // Taking upper_bound at both ends leaves out a row at `from`, which the step before reported,
    // and takes in one at `to`. Should the clock go back, `first` can lie past `end`, and the `<`
    // in the loop then yields no rows.
    const auto first = std::upper_bound(row_times_.begin(), row_times_.end(), from - offset);
    const auto end = std::upper_bound(row_times_.begin(), row_times_.end(), to - offset);
    for (auto at = first; at < end; ++at) {
      rows.push_back(static_cast<std::size_t>(at - row_times_.begin()));
    }
  };
  if (!loop_) {
    pass_rows(Nanos(0));
    return;
  }
  // A clock that jumped far (a suspended machine) shows the last passes only.
  const std::int64_t last_pass = to / length_;
  // With a length of 30 s, a step from 25 s to 95 s has last pass 3 and starts at pass 2, dropping
  // the rows before it. A step from 29 s to 30 s covers passes 0 and 1, so the last row is
  // reported first and then the row at 0, if there is one.
  const std::int64_t first_pass = std::max<std::int64_t>(
      {std::int64_t{0}, from.count() < 0 ? 0 : from / length_, last_pass - 1});
  for (std::int64_t pass = first_pass; pass <= last_pass; ++pass) pass_rows(pass * length_);
}

std::optional<Nanos> ScenarioPlayer::NextRowTime(Nanos after) const {
  const auto [pass, position] = PassAndPosition(after);
  const auto next = std::upper_bound(row_times_.begin(), row_times_.end(), position);
  if (next == row_times_.end()) return std::nullopt;  // looped, the last row is always ahead
  return pass * length_ + *next;
}

ScenarioPlayer::Step ScenarioPlayer::Advance() {
  // A clock reading before the start counts as 0, which keeps the pass and the position from going
  // negative.
  const Nanos elapsed = std::max(Nanos(0), std::chrono::duration_cast<Nanos>(now_() - start_));
  const auto [pass, position] = PassAndPosition(elapsed);
  Step step;
  for (std::size_t c = 0; c < served_.size(); ++c) {
    const std::optional<double> value = ValueAt(c, pass, position);
    // served_ starts empty, so a column's first value counts as new whatever it is. A column
    // without a value yet is left out of the step.
    if (value && value != served_[c]) {
      step.values.emplace_back(c, *value);
      served_[c] = value;
    }
  }
  const std::optional<UnitState> state = StateAt(pass, position);
  if (state && state != state_) {
    step.state = state;
    state_ = state;
  }
  // The range excludes its lower end, so the first step starts at -1 ns to include a row at 0.
  CollectRows(last_.value_or(Nanos(-1)), elapsed, step.rows);
  last_ = elapsed;

  std::optional<Nanos> next = NextRowTime(elapsed);
  if (Ramping(position)) {
    // The earlier time wins so that a ramp step cannot skip past a row: at 9.95 s the ramp alone
    // would ask for 10.05 s, but a row at 10 s is due first.
    const Nanos ramp = elapsed + std::chrono::duration_cast<Nanos>(kRampStep);
    next = next ? std::min(*next, ramp) : ramp;
  }
  if (next) step.next = start_ + *next;
  return step;
}

}  // namespace fieldsim
