#pragma once

#include <cstdint>
#include <string>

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
// call under its device's index, and how each round ended. Calls come from
// the polling threads, so a watcher locks on its own and must not block.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  virtual void OnDevice(int index, const DeviceFacts& facts) = 0;
  virtual void OnHostCall(int index, const HostCall& call) = 0;
  virtual void OnRound(int index, long round, bool published, const std::string& why) = 0;
};

}  // namespace runner
