#include "tools/fieldsim/scenario_feed.h"

#include <algorithm>
#include <vector>

#include "tools/desk/number_text.h"
#include "tools/fieldsim/unit_encoding.h"

namespace fieldsim {

ScenarioFeed::ScenarioFeed(FieldUnitServer& server, const Scenario& scenario, const Faults& faults)
    : server_(server), scenario_(scenario), faults_(faults) {}

void ScenarioFeed::Apply(const ScenarioPlayer::Step& step) {
  std::vector<RegisterWrite> writes;
  for (const auto& [column, number] : step.values) {
    const std::vector<RegisterWrite> value = EncodeInUnits(scenario_.values[column], number);
    writes.insert(writes.end(), value.begin(), value.end());
  }
  // A row's values change together: no round reads half of them.
  if (!writes.empty()) server_.SetRegisters(writes);
  if (!step.state) return;
  server_.SetFaults(FaultsFor(*step.state, faults_));
  // A unit that goes down takes its connections with it.
  if (step.state->kind == UnitState::Kind::kDown) server_.CloseConnections();
}

Faults FaultsFor(const UnitState& state, const Faults& faults) {
  Faults f = faults;
  if (state.kind == UnitState::Kind::kDown) f.refuse_connections = true;
  if (state.kind == UnitState::Kind::kException) f.exception_always = state.exception_code;
  return f;
}

std::string RowLine(const Scenario& scenario, std::size_t row) {
  const ScenarioRow& r = scenario.rows[row];
  std::string line = "scenario line " + std::to_string(r.line) + " at " +
                     desk::NumberText(r.seconds).value_or("?") + " s:";
  std::string given;
  const auto add = [&given](const std::string& text) {
    given += (given.empty() ? " " : ", ") + text;
  };
  for (std::size_t c = 0; c < scenario.values.size(); ++c) {
    const std::vector<ScenarioPoint>& points = scenario.points[c];
    const auto at = std::lower_bound(
        points.begin(), points.end(), r.seconds,
        [](const ScenarioPoint& point, double seconds) { return point.seconds < seconds; });
    if (at == points.end() || at->seconds != r.seconds) continue;
    const registermap::MappedValue& value = scenario.values[c];
    add(value.name + " " + (at->ramp ? "~" : "") + desk::NumberText(at->number).value_or("?") +
        (value.unit.empty() ? "" : " " + value.unit));
  }
  const auto state = std::lower_bound(
      scenario.states.begin(), scenario.states.end(), r.seconds,
      [](const StatePoint& point, double seconds) { return point.seconds < seconds; });
  if (state != scenario.states.end() && state->seconds == r.seconds) {
    add("fault " + StateText(state->state));
  }
  return line + (given.empty() ? " nothing new" : given);
}

}  // namespace fieldsim
