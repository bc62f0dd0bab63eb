/*
 * Turns the four threshold tables of a device configuration into one list of limits per signal
 * key. The tables are walked one after another, so a signal's limits stand in table order, not in
 * the order of the settings.
 */
#include "tools/rehearsal/threshold_settings.h"

#include <array>
#include <cstddef>
#include <optional>

#include "unidata/setting_keys.h"
#include "unidata/settings_mode.h"
#include "unidata/threshold_limits.h"

namespace rehearsal {

std::map<std::string, std::vector<ThresholdLimit>> ConfiguredThresholds(const Json::Value& config) {
  // A configuration that selects no mode compares unequal too, and gives an empty map.
  if (unidata::ConfiguredMode(config) != std::optional<int>(unidata::kThresholdTableMode)) {
    return {};
  }
  const unidata::ThresholdTables tables = unidata::ConfiguredThresholdTables(config);
  std::map<std::string, std::vector<ThresholdLimit>> limits;
  const auto add = [&limits](const SignalThresholdMap& table, const unidata::ThresholdKind& kind) {
    for (const auto& [key, entry] : table) {
      const auto& [alarm_id, threshold, recover, active, level] = entry;
      limits[key].push_back(ThresholdLimit{kind.name, alarm_id, kind.upper, threshold, recover});
    }
  };
  // The tables in the order of the kinds' names and sides.
  const std::array<const SignalThresholdMap*, 4> in_order = {&tables.up, &tables.up2, &tables.low,
                                                             &tables.low2};
  // The index pairs a table with its kind's name and side, so in_order must keep the order of
  // kThresholdKinds.
  for (std::size_t kind = 0; kind < in_order.size(); ++kind) {
    add(*in_order[kind], unidata::kThresholdKinds[kind]);
  }
  return limits;
}

}  // namespace rehearsal
