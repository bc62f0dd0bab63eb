#include "tools/rehearsal/threshold_settings.h"

#include <optional>

#include "unidata/settings_mode.h"
#include "unidata/threshold_limits.h"

namespace rehearsal {

std::map<std::string, std::vector<ThresholdLimit>> ConfiguredThresholds(const Json::Value& config) {
  if (unidata::ConfiguredMode(config) != std::optional<int>(unidata::kThresholdTableMode)) {
    return {};
  }
  const unidata::ThresholdTables tables = unidata::ConfiguredThresholdTables(config);
  std::map<std::string, std::vector<ThresholdLimit>> limits;
  const auto add = [&limits](const SignalThresholdMap& table, const char* kind, bool upper) {
    for (const auto& [key, entry] : table) {
      const auto& [alarm_id, threshold, recover, active, level] = entry;
      limits[key].push_back(ThresholdLimit{kind, alarm_id, upper, threshold, recover});
    }
  };
  add(tables.up, "Up", true);
  add(tables.up2, "Up2", true);
  add(tables.low, "Low", false);
  add(tables.low2, "Low2", false);
  return limits;
}

}  // namespace rehearsal
