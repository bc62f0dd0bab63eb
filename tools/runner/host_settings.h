#pragma once

// The host settings of a device in the runner's configuration: its member
// "host_settings", the stand-in's model of what the host framework keeps
// for a device. Grammar (docs/configuration.md):
//
//   "host_settings": {
//     "SIGNAL_KEY": {"delta": 0.5, "percent": 5, "period_minutes": 10,
//                    "upper_limit": 57.6, "lower_limit": 45.6, "level": 2},
//     ...
//   }
//
// Signals are named by their key in the "[AI]" section of the device's
// signal file (the name its register map gives the value), and reach the
// stand-in under the signal's id (reports) and check id (limits). Each
// member is optional; numbers are JSON numbers within the float range.

#include <map>
#include <string>
#include <vector>

#include <json/value.h>

#include "host/standin/host_settings.h"

namespace runner {

// How the runner names the signals of a device in its lines.
struct SignalNames {
  std::map<std::string, std::string> key_by_id;  // by signal id and by check id
  std::map<std::string, std::string> unit_by_key;
};

struct DeviceHostSettings {
  host_standin::DeviceSettings standin;
  SignalNames names;
  std::vector<std::string> warnings;
};

// The host settings of the device `config` configures, read from the
// working directory's signal file as the device will choose it (data id
// and `device_type`), with the units of the register map its configuration
// names. Every signal of the signal file is named, with host settings or
// without. Throws desk::Failure (usage status), naming `who` ("device 0"),
// on settings the stand-in cannot take or a signal the file does not have.
DeviceHostSettings ReadHostSettings(const Json::Value& config, const std::string& who,
                                    const std::string& device_type);

}  // namespace runner
