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
// call under its device's index (-1: a device the runner did not make), the
// taking back of a cached record, and how each round ended. The run's own
// outputs (the events file, the history) are watchers as much as the
// rehearsal's recorder and the live page are.
//
// Calls come from the polling threads, but the bridge makes them under its
// one lock, one at a time: a watcher sees every call in the order the host
// took them and needs no lock of its own for what only these calls touch;
// what it shares with another thread (a page's server, the driver reading a
// count) it locks itself. A watcher must not block, and must not call the
// bridge. One that follows only the host calls leaves the others as they
// are.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  virtual void OnDevice(int /*index*/, const DeviceFacts& /*facts*/) {}
  virtual void OnHostCall(int index, const HostCall& call) = 0;
  // While `restoring`, the device takes back a cached record: what it saves
  // is that record, already in a history under its old time.
  virtual void OnRestoring(int /*index*/, bool /*restoring*/) {}
  virtual void OnRound(int /*index*/, long /*round*/, bool /*published*/,
                       const std::string& /*why*/) {}
};

// The watchers of a run, which the driver makes and owns and hands to the
// bridge: each is told of every device, host call and round in the order
// of this list, which the driver chooses. Null entries are none.
using RunObservers = std::vector<RunObserver*>;

}  // namespace runner
