#pragma once

// Threshold alarms with hysteresis: raise at the threshold, clear at the
// recover value, hold in between; each evaluated signal is reported every
// round with its state and alarm text.

#include <string>
#include <string_view>

#include "unidata/uni_data_device.h"
#include "unidata/value_text.h"

namespace unidata {

inline std::string AlarmText(bool upper, const std::string& value_text, float threshold) {
  return std::string("当前值") + value_text + (upper ? "高于阈值:" : "低于阈值:") +
         ValueText(threshold);
}

}  // namespace unidata

template <typename Record, typename Base, int RecordDataId>
void UniDataDevice<Record, Base, RecordDataId>::CheckSignalThresholdMap(SignalThresholdMap& table,
                                                                        bool upper) {
  const Json::Value& values = signal_values_;
  // Only an object has members; a lookup must never add one here.
  if (!values.isObject()) return;
  // The table and the object's members are both ordered by the bytes of their
  // keys, so one walk side by side finds every value: no lookup per signal,
  // and a round stays linear in the number of signals.
  auto member = values.begin();
  const auto members_end = values.end();
  for (auto& [key, entry] : table) {
    int order = 1;
    for (; member != members_end; ++member) {
      const char* name_end = nullptr;
      const char* const name = member.memberName(&name_end);
      order = std::string_view(name, static_cast<std::size_t>(name_end - name)).compare(key);
      if (order >= 0) break;
    }
    if (member == members_end) break;
    if (order != 0 || !member->isNumeric()) continue;
    const float value = member->asFloat();
    auto& [alarm_id, threshold, recover, active, level] = entry;

    const std::string value_text = unidata::ValueText(value);
    std::string text;
    if (!active) {
      active = upper ? value >= threshold : value <= threshold;
      if (active) text = unidata::AlarmText(upper, value_text, threshold);
    } else if (upper ? value <= recover : value >= recover) {
      active = false;
    } else {
      text = unidata::AlarmText(upper, value_text, threshold);
    }
    SMDVDevice::CheckThresholdBool(level, key, alarm_id, value_text, text, active, 1);
  }
}
