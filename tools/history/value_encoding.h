#pragma once

// The encoding moved to the register-map library, shared with the simulator.
#include "tools/register-map/value_encoding.h"
