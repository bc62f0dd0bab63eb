#pragma once

// Analog report-on-change: a value is reported when it left the absolute or
// the percentage band around the last report, or when its period ran out.

#include <algorithm>
#include <string>

#include "unidata/uni_data_device.h"

template <typename Record, typename Base, int RecordDataId>
int UniDataDevice<Record, Base, RecordDataId>::CheckAOReport(const std::string& check_id,
                                                             const std::string& signal_id,
                                                             float value) {
  auto& settings = this->bao_setting_map_;
  if (settings.empty()) return 0;
  auto it = settings.find(signal_id);
  if (it == settings.end()) {
    // A setting kept under the check id serves as the signal's first one.
    const auto source = settings.find(check_id);
    if (source == settings.end()) return 0;
    it = settings.emplace(signal_id, source->second).first;
  }
  SMDVDevice::BAOSetting& setting = it->second;
  const std::time_t now = CalendarNow();

  const bool by_delta = setting.delta_enabled && (setting.last_value + setting.delta < value ||
                                                  setting.last_value - setting.delta > value);
  // The band is sized by the magnitude of the last value, so it keeps its
  // width when the last value is negative.
  const float bound_a = (setting.percent + 100.0F) * setting.last_value / 100.0F;
  const float bound_b = (100.0F - setting.percent) * setting.last_value / 100.0F;
  const bool by_percent = setting.percent_enabled && (std::max(bound_a, bound_b) < value ||
                                                      value < std::min(bound_a, bound_b));
  // In double: single precision would round present-day times to 128 s.
  const bool by_period =
      setting.period_enabled &&
      static_cast<double>(now) > static_cast<double>(setting.last_report_time) +
                                     static_cast<double>(setting.period_minutes) * 60.0;
  if (!by_delta && !by_percent && !by_period) return 0;

  setting.last_value = value;
  setting.last_report_time = static_cast<std::uint32_t>(now);
  SMDVDevice::CheckAOReport(signal_id, value);
  return 1;
}
