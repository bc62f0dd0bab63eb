/*
 * Loads one device configuration through the device template and copies its four threshold tables
 * into one list per signal. The reader lives only for the call; the result owns its copies.
 */
#include "tools/rehearsal/threshold_settings.h"

#include <optional>

#include "host/smd_socket_device.h"
#include "plugin/meltrix7c_1_data.h"
#include "unidata/settings_mode.h"
#include "unidata/uni_data_device.h"

namespace runner {

namespace {

// The template with the record of this device type, only to load settings.
class SettingsReader : public UniDataDevice<meltrix7c_1_Data_t, SMDSocketDevice, 5156> {
 public:
  int process_data(int /*handle*/, unsigned char* /*data*/, int /*length*/) override { return 1; }

  // A signal found in several tables gets its limits in the order Up, Up2, Low, Low2, whatever
  // their values.
  std::map<std::string, std::vector<ThresholdLimit>> Limits() const {
    std::map<std::string, std::vector<ThresholdLimit>> limits;
    const auto add = [&limits](const SignalThresholdMap& table, const char* kind, bool upper) {
      for (const auto& [key, entry] : table) {
        // The stored active state and level are unpacked only because a structured binding must
        // name every element.
        const auto& [alarm_id, threshold, recover, active, level] = entry;
        limits[key].push_back(ThresholdLimit{kind, alarm_id, upper, threshold, recover});
      }
    };
    add(up_threshold_map_, "Up", true);
    add(up2_threshold_map_, "Up2", true);
    add(low_threshold_map_, "Low", false);
    add(low2_threshold_map_, "Low2", false);
    return limits;
  }
};

}  // namespace

std::map<std::string, std::vector<ThresholdLimit>> ConfiguredThresholds(const Json::Value& config) {
  // A configuration that selects no mode gives an empty optional, which differs from the table
  // mode too, so no reader is built.
  if (unidata::ConfiguredMode(config) != std::optional<int>(unidata::kThresholdTableMode)) {
    return {};
  }
  SettingsReader reader;
  reader.InitSetting(config);
  return reader.Limits();
}

}  // namespace runner
