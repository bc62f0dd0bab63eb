#pragma once

#include <ostream>

#include "tools/history/command_line.h"

namespace history {

// Runs export or import as the program does: loads the register map, refuses
// an output that is one of the inputs (status 2, before anything is
// written), and writes a named output beside its name first, renaming it
// only on success, so a failed run leaves an earlier file as it was. A
// step that fails throws desk::Failure; export returns the status of the
// records it skipped (warnings on `err`); import says what it wrote on `out`.
int RunExport(const CommandLine& line, std::ostream& out, std::ostream& err);
void RunImport(const CommandLine& line, std::ostream& out);

}  // namespace history
