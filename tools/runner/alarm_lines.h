#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "host/standin/host_observer.h"

namespace runner {

// Raised and cleared alarms as the runner shows them on its terminal while
// it drives: a device's threshold-table call (CheckThresholdBool) that
// changes the state of one of its alarms gives one line; calls that keep
// the state give none. Alarms start cleared, as the plug-in's do.
class AlarmLines {
 public:
  AlarmLines() = default;
  // The states point at each other: they are not copied.
  AlarmLines(const AlarmLines&) = delete;
  AlarmLines& operator=(const AlarmLines&) = delete;

  // "device 0: alarm 701003 raised on round_counter at 416 (level 2): TEXT"
  // or "device 0: alarm 701003 cleared on round_counter at 419"; nothing
  // for any other call.
  std::optional<std::string> Note(int device, const HostCall& call);

 private:
  // By device, signal and alarm id.
  using Key = std::tuple<int, std::string, std::string>;
  struct State {
    bool raised = false;
    // The alarm checked after this one the last time: every round checks
    // its alarms in the order of the round before, so that one is tried
    // before a search.
    std::pair<const Key, State>* next = nullptr;
  };
  using Entry = std::pair<const Key, State>;
  Entry& Find(int device, std::string_view signal, std::string_view alarm);

  std::map<Key, State, std::less<>> states_;
  Entry* last_ = nullptr;  // the alarm checked last
};

}  // namespace runner
