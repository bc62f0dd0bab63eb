#pragma once

#include <optional>

#include "host/standin/host_settings.h"

namespace host_standin {

enum class LimitSide { kUpper, kLower };

// The alarm state of one signal under its limits.
struct LimitState {
  bool active = false;
  LimitSide side = LimitSide::kUpper;  // the limit passed, while active
};

// The limit `value` passes, strictly: above the upper or below the lower.
// Nothing when it is within both or is not a number.
std::optional<LimitSide> PassedLimit(const HostLimits& limits, float value);

// The state after `value`: raised on a limit passed, cleared within both,
// unchanged for a value that is not a number.
LimitState NextState(const HostLimits& limits, const LimitState& state, float value);

}  // namespace host_standin
