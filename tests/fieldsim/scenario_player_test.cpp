// The scenario player on a clock the test moves: what is served at each
// moment, which rows are said, when the next step falls due, and loops.
#include "tools/fieldsim/scenario_player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "tools/fieldsim/scenario_file.h"

namespace fieldsim {
namespace {

using Clock = ScenarioPlayer::Clock;
using std::chrono::milliseconds;

values::RegisterMap Map() {
  const values::RegisterMapResult map = values::ParseRegisterMap(
      "[volts]\nregister = 19\ntype = u16\nscale = 0.01\n"
      "[amps]\nregister = 140\ntype = i16\nscale = 0.001\n",
      "map.ini");
  EXPECT_TRUE(map.ok) << map.error;
  return map.map;
}

// volts: 48 held to 2 s, ramped to 44 at 6 s, held; amps from 4 s only;
// the unit down from 5 s to 7 s.
const char* const kTable =
    "seconds,volts,amps,fault\n"
    "0,48,,ok\n"
    "2,48,,\n"
    "4,,1.5,\n"
    "5,,,down\n"
    "6,~44,,\n"
    "7,,-2,ok\n";

class Player : public ::testing::Test {
 protected:
  void Start(bool loop) {
    player_.emplace(scenario_, loop, [this] { return now_; });
  }
  ScenarioPlayer::Step At(milliseconds elapsed) {
    now_ = start_ + elapsed;
    return player_->Advance();
  }
  // The column's value in the step, if it is new there.
  static std::optional<double> Value(const ScenarioPlayer::Step& step, std::size_t column) {
    for (const auto& [c, value] : step.values) {
      if (c == column) return value;
    }
    return std::nullopt;
  }

  const Scenario scenario_ = ParseScenario(kTable, "s.csv", Map());
  const Clock::time_point start_ = Clock::time_point(std::chrono::hours(1000));
  Clock::time_point now_ = start_;
  std::optional<ScenarioPlayer> player_;
};

TEST_F(Player, ServesHoldsRampsAndStatesAsTheirTimesCome) {
  Start(false);
  const auto down = UnitState{UnitState::Kind::kDown, 0};
  const auto up = UnitState{UnitState::Kind::kUp, 0};
  const struct {
    int ms;
    std::optional<double> volts;  // new in that step
    std::optional<double> amps;
    std::optional<UnitState> state;
    std::vector<std::size_t> rows;
    std::optional<int> next_ms;
  } steps[] = {
      {0, 48.0, std::nullopt, up, {0}, 2000},
      {1999, std::nullopt, std::nullopt, std::nullopt, {}, 2000},
      {2000, std::nullopt, std::nullopt, std::nullopt, {1}, 2100},  // ramping from here
      {3000, 47.0, std::nullopt, std::nullopt, {}, 3100},
      {4000, 46.0, 1.5, std::nullopt, {2}, 4100},
      {5500, 44.5, std::nullopt, down, {3}, 5600},
      {6000, 44.0, std::nullopt, std::nullopt, {4}, 7000},  // the ramp has arrived
      {6500, std::nullopt, std::nullopt, std::nullopt, {}, 7000},
      {9000, std::nullopt, -2.0, up, {5}, std::nullopt},  // over: everything holds
      {20000, std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.ms);
    const ScenarioPlayer::Step step = At(milliseconds(s.ms));
    EXPECT_EQ(Value(step, 0), s.volts);
    EXPECT_EQ(Value(step, 1), s.amps);
    EXPECT_EQ(step.state, s.state);
    EXPECT_EQ(step.rows, s.rows);
    ASSERT_EQ(step.next.has_value(), s.next_ms.has_value());
    if (s.next_ms) {
      EXPECT_EQ(*step.next, start_ + milliseconds(*s.next_ms));
    }
  }
}

TEST_F(Player, AStepAtTheTimeItNamesReachesItsRow) {
  Start(false);
  std::vector<std::size_t> rows;
  ScenarioPlayer::Step step = At(milliseconds(0));
  for (int k = 0; k < 100 && step.next; ++k) {
    rows.insert(rows.end(), step.rows.begin(), step.rows.end());
    now_ = *step.next;
    step = player_->Advance();
  }
  rows.insert(rows.end(), step.rows.begin(), step.rows.end());
  EXPECT_FALSE(step.next);
  EXPECT_EQ(rows, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
}

TEST_F(Player, ALoopStartsAgainAtTheLastRowsTimeHoldingWhatItHad) {
  Start(true);
  At(milliseconds(6500));
  // The last row, at 7 s, is the start of the second pass: amps and the
  // state keep what the pass ended with until their cells come again.
  ScenarioPlayer::Step step = At(milliseconds(7000));
  EXPECT_EQ(step.rows, (std::vector<std::size_t>{5, 0}));
  EXPECT_EQ(Value(step, 1), -2.0);
  EXPECT_EQ(step.state, (UnitState{UnitState::Kind::kUp, 0}));
  EXPECT_EQ(Value(step, 0), 48.0);
  EXPECT_EQ(step.next, start_ + milliseconds(9000));
  step = At(milliseconds(7000 + 4000));
  EXPECT_EQ(Value(step, 1), 1.5);
  EXPECT_EQ(step.rows, (std::vector<std::size_t>{1, 2}));
  step = At(milliseconds(7000 + 5000));
  EXPECT_EQ(step.state, (UnitState{UnitState::Kind::kDown, 0}));
  // A clock that jumps many passes on says the rows of the last two only.
  step = At(milliseconds(7000 * 1000 + 100));
  EXPECT_EQ(step.rows.size(), 7U);
  EXPECT_EQ(step.next, start_ + milliseconds(7000 * 1000 + 2000));
}

TEST(PlayerLoop, NeedsARowAfterTheStart) {
  const Scenario one = ParseScenario("seconds,volts\n0,48\n", "s.csv", Map());
  EXPECT_THROW(ScenarioPlayer(one, true), std::invalid_argument);
  ScenarioPlayer once(one, false);
  EXPECT_FALSE(once.Advance().next);
}

}  // namespace
}  // namespace fieldsim
