#pragma once

#include "tools/desk/unique_fd.h"

namespace runner {

using desk::UniqueFd;

}  // namespace runner
