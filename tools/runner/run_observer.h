#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/standin/host_observer.h"

namespace runner {

// What a device is, as a watcher of the run shows it.
struct DeviceFacts {
  std::string type;
  std::string address;        // "HOST:PORT" of its field unit
  std::uint32_t data_id = 0;  // the configured one
  std::string register_map;   // the map its configuration names; empty for none
};

// Follows a run from outside the driving loop: the devices made, every host
// call under its device's index (-1: a device the runner did not make), and
// how each round ended. Calls come from the polling threads, so a watcher
// locks on its own and must not block. A watcher that follows only the host
// calls (the rehearsal's recorder) leaves the others as they are.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  virtual void OnDevice(int /*index*/, const DeviceFacts& /*facts*/) {}
  virtual void OnHostCall(int index, const HostCall& call) = 0;
  virtual void OnRound(int /*index*/, long /*round*/, bool /*published*/,
                       const std::string& /*why*/) {}
};

// The watchers of a run, which the driver makes and owns: each is told of
// every device, host call and round in this order, after the run's own
// outputs (HostBridge). Null entries are none.
using RunObservers = std::vector<RunObserver*>;

}  // namespace runner
