#pragma once

#include <ostream>

#include "tools/history/command_line.h"
#include "values/register_map.h"

namespace history {

// Writes the intact records of the history file that pass the command
// line's filters as CSV to `out`: a header, then one row per record (time
// stamp, device, data id, then the registers or the map's values). Damaged
// and torn frames are skipped with a warning on `err`. 0 on success, also
// with frames skipped; 1 when the file cannot be read to its end or the
// output cannot be written; throws desk::Failure (status 2) when it is no
// history file.
int ExportHistory(const CommandLine& line, const registermap::RegisterMap* map, std::ostream& out,
                  std::ostream& err);

}  // namespace history
