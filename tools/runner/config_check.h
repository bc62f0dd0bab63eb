#pragma once

#include <optional>
#include <string>

#include "tools/runner/endpoint.h"
#include "tools/runner/finding.h"

namespace runner {

// What to check: a configuration as the plug-in of a run would get it.
struct CheckRequest {
  std::string config;               // the configuration file
  std::optional<std::string> text;  // its text instead of reading `config` (the demo's)
  std::string plugin;               // the plug-in file
  std::string workdir;              // the plug-in's working directory; empty: the current one
  std::optional<Endpoint> unit;     // replaces the address of the only device
};

// Reads the configuration, each device's signal file and register map as
// its device will, and has the plug-in make every device and run its Init
// and InitSetting through the host contract, hearing its lines; polls
// nothing. Returns what the plug-in will do that its writer likely did not
// mean, device by device (settings_findings.h, signal_file_findings.h, and
// the map's errors and the signals it lacks, as the plug-in says them).
// Paths are shown from the current directory. Throws desk::Failure: status
// 2 when the configuration cannot be read or is no JSON object of devices,
// status 1 when the plug-in cannot be loaded.
Findings CheckConfiguration(const CheckRequest& request);

// Each finding as a warning on standard error, as a run begins.
void WarnFindings(const Findings& findings);

}  // namespace runner
