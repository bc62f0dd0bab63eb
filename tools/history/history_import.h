#pragma once

#include <ostream>

#include "tools/history/command_line.h"
#include "values/register_map.h"

namespace history {

// Reads the CSV of `line.file` as export writes it (the columns time,
// device, data_id, then reg_0 to reg_N-1, or with `map` the map's values
// by name) and writes a history file of its rows to `line.output`: one
// keyed frame per row, in row order. `line.device` stands for the device
// column, `line.data_id` for the data_id column. The file appears only
// whole: any row that cannot be stored ends the import with desk::Failure
// of status 2, naming its line and column, and leaves an earlier file as it
// was; status 1 when the CSV cannot be read to its end or the history
// cannot be written. Records hold at most what a frame does (65,535 bytes).
// Once written, one line on `out` says how many records of how many
// registers (and bytes) and where that count came from.
void ImportHistory(const CommandLine& line, const values::RegisterMap* map, std::ostream& out);

}  // namespace history
