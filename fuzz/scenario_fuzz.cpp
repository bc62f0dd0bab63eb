// The scenario parser over any text, and every scenario that parses played
// on a clock that jumps, each step encoded as the feed does. Nothing but the
// parser's refusal (desk::Failure) may throw, and nothing may crash.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tools/desk/failure.h"
#include "tools/fieldsim/scenario_file.h"
#include "tools/fieldsim/scenario_player.h"
#include "tools/fieldsim/unit_encoding.h"
#include "values/register_map.h"

namespace {

// A value of each type, two of them on one register pair.
constexpr std::string_view kMap =
    "[volts]\nregister = 19\ntype = u16\nscale = 0.01\n"
    "[amps]\nregister = 140\ntype = i16\nscale = 0.001\noffset = -5\n"
    "[energy]\nregister = 30\ntype = u32\nwords = low-first\nscale = 0.001\n"
    "[count]\nregister = 40\ntype = i32\nwords = high-first\n"
    "[temperature]\nregister = 64\ntype = f32\nwords = high-first\n";

void Play(const fieldsim::Scenario& scenario, bool loop) {
  using Clock = fieldsim::ScenarioPlayer::Clock;
  Clock::time_point now{};
  fieldsim::ScenarioPlayer player(scenario, loop, [&now] { return now; });
  // Steps where they fall due, then jumps past the end and far beyond.
  for (int k = 0; k < 64; ++k) {
    const fieldsim::ScenarioPlayer::Step step = player.Advance();
    for (const auto& [column, number] : step.values) {
      fieldsim::EncodeInUnits(scenario.values[column], number);
    }
    if (!step.next) break;
    now = *step.next;
  }
  for (const auto jump : {std::chrono::hours(1), std::chrono::hours(24 * 365 * 3)}) {
    now += jump;
    player.Advance();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const values::RegisterMapResult map = values::ParseRegisterMap(kMap, "map.ini", 182);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const fieldsim::Scenario scenario = fieldsim::ParseScenario(text, "s.csv", map.map);
    Play(scenario, false);
    if (scenario.Length() > 0.0) Play(scenario, true);
  } catch (const desk::Failure&) {
    return 0;  // refused with its line: what a bad file gets
  }
  return 0;
}
