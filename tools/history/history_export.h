#pragma once

#include <ostream>

#include "tools/history/command_line.h"
#include "values/register_map.h"

namespace history {

// Writes the intact records of the history file that pass the command
// line's filters as CSV to `out`: a header, then one row per record (time
// stamp, device, data id, then the registers or the map's values). Damaged
// and torn frames are skipped with a warning on `err`. 0 on success, also
// with frames skipped; 1, after its message, when records are left out (the
// file cannot be read to its end, records that do not fit the columns, no
// record of the device asked for): the others are exported. Throws
// desk::Failure when there is no export: status 1 when the output cannot be
// written, 2 when the file is no history file or a map value lies beyond
// the records.
int ExportHistory(const CommandLine& line, const values::RegisterMap* map, std::ostream& out,
                  std::ostream& err);

}  // namespace history
