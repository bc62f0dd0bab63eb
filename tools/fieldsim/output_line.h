// How the simulator speaks: its name before messages on standard error, its
// exit statuses, and lines that several threads write whole.
#pragma once

#include "tools/desk/exit_status.h"
#include "tools/desk/program_output.h"

namespace fieldsim {

constexpr desk::ProgramOutput kOutput{"meltrix7c-fieldsim", ""};

constexpr int kExitOk = desk::kExitOk;               // after a normal stop
constexpr int kExitCannotStart = desk::kExitFailed;  // the server cannot start
constexpr int kExitUsage = desk::kExitUsage;         // the command line or the register file

using desk::WriteLine;

}  // namespace fieldsim
