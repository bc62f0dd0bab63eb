/*
 * Judges a value against optional upper and lower limits and carries the alarm state on.
 */
#include "host/standin/host_limits.h"

#include <cmath>

namespace host_standin {

std::optional<LimitSide> PassedLimit(const HostLimits& limits, float value) {
  if (limits.upper && value > *limits.upper) return LimitSide::kUpper;
  if (limits.lower && value < *limits.lower) return LimitSide::kLower;
  return std::nullopt;
}

LimitState NextState(const HostLimits& limits, const LimitState& state, float value) {
  // NaN fails both comparisons in PassedLimit, so without this return it would clear an active
  // alarm.
  if (std::isnan(value)) return state;
  const std::optional<LimitSide> passed = PassedLimit(limits, value);
  if (!passed) return LimitState{};
  return LimitState{true, *passed};
}

}  // namespace host_standin
