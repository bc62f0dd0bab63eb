/*
 * Turns each player step into calls on the server: one batch of register writes, then new faults
 * if the step has a state. The faults are built from the command line's set, not from those in
 * force, so going from an exception to "down" leaves no exception behind.
 */
#include "tools/fieldsim/scenario_feed.h"

#include <vector>

#include "tools/fieldsim/unit_encoding.h"

namespace fieldsim {

ScenarioFeed::ScenarioFeed(fieldunitserver::FieldUnitServer& server, const Scenario& scenario,
                           const fieldunitserver::Faults& faults)
    : server_(server), scenario_(scenario), faults_(faults) {}

void ScenarioFeed::Apply(const ScenarioPlayer::Step& step) {
  std::vector<fieldunitserver::RegisterWrite> writes;
  for (const auto& [column, number] : step.values) {
    const std::vector<fieldunitserver::RegisterWrite> value =
        EncodeInUnits(scenario_.values[column], number);
    writes.insert(writes.end(), value.begin(), value.end());
  }
  // A row's values change together: no round reads half of them.
  if (!writes.empty()) server_.SetRegisters(writes);
  // Without a new state the faults set by an earlier step stay in force.
  if (!step.state) return;
  // Refusal must be in place before the connections close, or a client could reconnect in between.
  server_.SetFaults(FaultsFor(*step.state, faults_));
  // A unit that goes down takes its connections with it.
  if (step.state->kind == UnitState::Kind::kDown) server_.CloseConnections();
}

fieldunitserver::Faults FaultsFor(const UnitState& state, const fieldunitserver::Faults& faults) {
  fieldunitserver::Faults f = faults;
  if (state.kind == UnitState::Kind::kDown) f.refuse_connections = true;
  if (state.kind == UnitState::Kind::kException) f.exception_always = state.exception_code;
  return f;
}

}  // namespace fieldsim
