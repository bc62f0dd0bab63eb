#pragma once

#include "tools/desk/exit_status.h"
#include "tools/desk/failure.h"

namespace runner {

// Exit statuses of the program.
constexpr int kExitOk = desk::kExitOk;
constexpr int kExitPlugin = desk::kExitFailed;    // the plug-in or the run failed
constexpr int kExitFindings = desk::kExitFailed;  // --check found something
constexpr int kExitUsage = desk::kExitUsage;      // the command line or the configuration

}  // namespace runner
