#pragma once

#include <map>
#include <string>
#include <tuple>

// One threshold alarm of one signal: alarm id, raise threshold, recover
// value, alarm-active flag, alarm level.
using SignalThreshold = std::tuple<std::string, float, float, bool, int>;

// Threshold alarms of one kind, keyed by the signal key.
using SignalThresholdMap = std::map<std::string, SignalThreshold>;
