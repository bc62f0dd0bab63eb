#pragma once

#include "tools/desk/regular_file.h"

namespace runner {

using desk::FileRead;
using desk::ReadRegularFile;

}  // namespace runner
