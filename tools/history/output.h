#pragma once

#include "tools/desk/program_output.h"

namespace history {

// The history tool's voice: its name before every message on standard
// error; its report (check's lines, the CSV) carries no prefix.
constexpr desk::ProgramOutput kOutput{"meltrix7c-history", ""};

}  // namespace history
