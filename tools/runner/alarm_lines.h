#pragma once

#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "host/standin/host_observer.h"

namespace runner {

// Raised and cleared alarms as the runner shows them on its terminal while
// it drives: a device's threshold-table call (CheckThresholdBool) that
// changes the state of one of its alarms gives one line; calls that keep
// the state give none. Alarms start cleared, as the plug-in's do.
class AlarmLines {
 public:
  // "device 0: alarm 701003 raised on round_counter at 416 (level 2): TEXT"
  // or "device 0: alarm 701003 cleared on round_counter at 419"; nothing
  // for any other call.
  std::optional<std::string> Note(int device, const HostCall& call);

 private:
  // By device, signal and alarm id: whether the alarm is raised.
  std::map<std::tuple<int, std::string, std::string>, bool> raised_;
};

}  // namespace runner
