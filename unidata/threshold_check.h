#pragma once

// Threshold alarms with hysteresis: raise at the threshold, clear at the
// recover value, hold in between; each evaluated signal is reported every
// round with its state and alarm text.

#include <string>

#include "unidata/uni_data_device.h"
#include "unidata/value_text.h"

namespace unidata {

inline std::string AlarmText(bool upper, float value, float threshold) {
  return std::string("当前值") + ValueText(value) + (upper ? "高于阈值:" : "低于阈值:") +
         ValueText(threshold);
}

}  // namespace unidata

template <typename Record, typename Base, int RecordDataId>
void UniDataDevice<Record, Base, RecordDataId>::CheckSignalThresholdMap(SignalThresholdMap& table,
                                                                        bool upper) {
  const Json::Value& values = signal_values_;
  // Only an object has members; a lookup must never add one here.
  if (!values.isObject()) return;
  for (auto& [key, entry] : table) {
    if (!values.isMember(key)) continue;
    const Json::Value& member = values[key];
    if (!member.isNumeric()) continue;
    const float value = member.asFloat();
    auto& [alarm_id, threshold, recover, active, level] = entry;

    std::string text;
    if (!active) {
      active = upper ? value >= threshold : value <= threshold;
      if (active) text = unidata::AlarmText(upper, value, threshold);
    } else if (upper ? value <= recover : value >= recover) {
      active = false;
    } else {
      text = unidata::AlarmText(upper, value, threshold);
    }
    SMDVDevice::CheckThresholdBool(level, key, alarm_id, unidata::ValueText(value), text, active,
                                   1);
  }
}
