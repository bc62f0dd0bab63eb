#pragma once

// The settings mode that a device configuration selects. The plug-in's
// loader and the runner's configuration check both read it here, so they
// never disagree about a configuration.

#include <optional>

#include <json/value.h>

namespace unidata {

// The modes that load settings: the signal file (also the mode of a new
// device), and "thresholdSetting" keyed by signal or as threshold tables.
// Any other mode loads nothing.
constexpr int kSignalFileMode = 1;
constexpr int kThresholdIdMode = 3;
constexpr int kThresholdTableMode = 5;

constexpr bool ReadsThresholdSetting(int mode) {
  return mode == kThresholdIdMode || mode == kThresholdTableMode;
}
constexpr bool LoadsSettings(int mode) {
  return mode == kSignalFileMode || ReadsThresholdSetting(mode);
}

// "appSetting"."b_mode" in its text form through strtol (base 10), saturated
// to int: 5, "5" and " 5x" give 5, 3.9 gives 3, "abc" and true give 0.
// Nothing when the configuration selects no mode and the device keeps the one
// it has: "appSetting" absent, null or not an object, or "b_mode" absent or
// null. A "b_mode" that is an array or an object has no text form: the JSON
// library's Json::LogicError leaves this function.
std::optional<int> ConfiguredMode(const Json::Value& config);

}  // namespace unidata
