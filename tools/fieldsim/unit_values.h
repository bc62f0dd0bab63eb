// What --map, --set and --scenario give the program: the map read, the set
// values encoded into the initial registers, the scenario read and checked
// against what the simulator serves.
#pragma once

#include "tools/fieldsim/command_line.h"

namespace fieldsim {

// Fills command_line.server.initial and command_line.scenario from the
// command line's map_file, settings and scenario_file. Throws
// desk::Failure::Usage naming the option.
void ApplyUnitValues(CommandLine& command_line);

}  // namespace fieldsim
