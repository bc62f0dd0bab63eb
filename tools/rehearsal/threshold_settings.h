#pragma once

#include <map>
#include <string>
#include <vector>

#include <json/value.h>

namespace rehearsal {

// One threshold alarm of a signal as the device's settings give it.
struct ThresholdLimit {
  std::string kind;      // "Up", "Up2", "Low", "Low2"
  std::string alarm_id;  // the id its CheckThresholdBool calls carry
  bool upper = true;     // raised at or above `value`; false: at or below
  float value = 0.0F;    // raise
  float recover = 0.0F;  // clear
};

// The threshold tables (settings mode 5, "thresholdSetting") of one device
// configuration by signal key, read by the same function as the device
// template's settings loader, so that they are what any plug-in on the
// template reads. Empty in every other mode.
std::map<std::string, std::vector<ThresholdLimit>> ConfiguredThresholds(const Json::Value& config);

}  // namespace rehearsal
