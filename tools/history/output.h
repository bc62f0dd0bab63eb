#pragma once

#include "tools/desk/exit_status.h"
#include "tools/desk/program_output.h"

namespace history {

// The history tool's voice: its name before every message on standard
// error; its report (check's lines, the CSV) carries no prefix.
constexpr desk::ProgramOutput kOutput{"meltrix7c-history", ""};

// Exit statuses.
constexpr int kExitOk = desk::kExitOk;
// A frame is damaged, the file cannot be read to its end, the export cannot
// be written, or what was asked for is not in the file.
constexpr int kExitIncomplete = desk::kExitFailed;
// A usage error, or a file that is no history file (or no register map).
constexpr int kExitUsage = desk::kExitUsage;

}  // namespace history
