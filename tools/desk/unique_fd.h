#pragma once

#include "unidata/unique_fd.h"

namespace desk {

// Owns one file descriptor and closes it: the product's owner.
using UniqueFd = unidata::UniqueFd;

}  // namespace desk
