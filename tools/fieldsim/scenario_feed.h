// Serves what a scenario player's steps say: the values encoded into the
// server's registers, the unit's state as the server's faults.
#pragma once

#include "tools/field-unit-server/field_unit_server.h"
#include "tools/field-unit-server/server_options.h"
#include "tools/fieldsim/scenario_file.h"
#include "tools/fieldsim/scenario_player.h"

namespace fieldsim {

class ScenarioFeed {
 public:
  // `faults`: those of the command line, which "ok" gives back and the other
  // states add to. The server and the scenario must outlive the feed.
  ScenarioFeed(fieldunitserver::FieldUnitServer& server, const Scenario& scenario,
               const fieldunitserver::Faults& faults);

  void Apply(const ScenarioPlayer::Step& step);

 private:
  fieldunitserver::FieldUnitServer& server_;
  const Scenario& scenario_;
  const fieldunitserver::Faults faults_;
};

// The faults that serve `state` on top of the command line's `faults`.
fieldunitserver::Faults FaultsFor(const UnitState& state, const fieldunitserver::Faults& faults);

}  // namespace fieldsim
