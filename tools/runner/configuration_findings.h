#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "tools/runner/endpoint.h"
#include "tools/runner/finding.h"
#include "tools/runner/settings_findings.h"

namespace runner {

// Which configuration, as the plug-in of a run would get it.
struct ConfigurationRequest {
  std::string config;               // the configuration file
  std::optional<std::string> text;  // its text instead of reading `config` (the demo's)
  std::optional<Endpoint> unit;     // replaces the address of the only device
};

// One configured device, with what its set-up's findings point at.
struct CheckedDevice {
  Json::Value config;  // with the request's unit
  DeviceSettings settings;
  std::string who;  // "device 1: ", or empty in a file of one device
};

// A configuration read for its findings, without the plug-in.
struct CheckedConfiguration {
  std::string name;             // the configuration as findings show it
  std::filesystem::path start;  // the directory paths are shown from
  std::vector<CheckedDevice> devices;
};

// Reads the configuration and puts the findings of its own text into `out`
// (settings_findings.h); paths are shown from the current directory.
// Throws desk::Failure (status 2) when the configuration cannot be read or
// is no JSON object of devices.
CheckedConfiguration ReadCheckedConfiguration(const ConfigurationRequest& request, Findings& out);

}  // namespace runner
