#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "host/standin/host_observer.h"
#include "tools/runner/host_settings.h"

namespace runner {

// The lines of the host settings on the runner's terminal, as it shows the
// alarms of the threshold tables (AlarmLines): one for each report the
// device makes, and one for each host alarm the stand-in raises or clears
// by its limits. Signals are named by their key, values carry their unit.
class HostSettingLines {
 public:
  void AddDevice(int device, SignalNames names);

  // "device 0: report battery_voltage = 47.3 V (delta)";
  // "device 0: host alarm 041600101 raised on battery_voltage at 44.5 V
  // (level 2): below the lower limit 45.6 V" and "... cleared on
  // battery_voltage at 46 V"; nothing for other calls and for a check that
  // keeps its alarm's state.
  std::optional<std::string> Note(int device, const HostCall& call);

 private:
  std::string KeyOf(int device, const std::string& id, const std::string& otherwise) const;
  std::string ValueText(int device, const std::string& key, const Json::Value& value) const;

  std::map<int, SignalNames> names_;
  std::map<std::pair<int, std::string>, bool> raised_;  // by device and check id
};

}  // namespace runner
