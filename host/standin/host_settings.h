#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/host_api.h"

class SMDVDevice;

// What the host framework keeps for a device besides its configuration, as
// the stand-in models it: per analog signal, its report-on-change setting
// (the host base's bao_setting_map_) and the limits by which the host
// decides the alarms of CheckThreshold. The real host takes them from its
// own store; the stand-in takes them from the program that makes the
// device (the runner, from its configuration), before the device's Init.
namespace host_standin {

// Each trigger is on when it is given.
struct ReportSetting {
  std::optional<float> delta;
  std::optional<float> percent;
  std::optional<float> period_minutes;
};

// The stand-in's own rule, for want of the host's: a value above `upper`
// or below `lower` raises the alarm, a value within both clears it, a value
// that is not a number leaves it as it is.
struct HostLimits {
  std::optional<float> upper;
  std::optional<float> lower;
  int level = 1;
};

struct SignalSettings {
  std::string signal_id;  // the report setting is kept under it
  std::string check_id;   // the id its values reach CheckThreshold under
  ReportSetting report;
  HostLimits limits;
};

struct DeviceSettings {
  std::vector<SignalSettings> signals;
};

// The settings of `device` from now on: its Init fills its report settings
// from them, and CheckThreshold decides by their limits. Forgotten when the
// device is destroyed.
HOST_API void SetDeviceSettings(const SMDVDevice* device, DeviceSettings settings);

}  // namespace host_standin
