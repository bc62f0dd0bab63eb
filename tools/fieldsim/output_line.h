// How the simulator speaks: its name before messages on standard error, and
// lines that several threads write whole.
#pragma once

#include "tools/desk/program_output.h"

namespace fieldsim {

constexpr desk::ProgramOutput kOutput{"meltrix7c-fieldsim", ""};

using desk::WriteLine;

}  // namespace fieldsim
