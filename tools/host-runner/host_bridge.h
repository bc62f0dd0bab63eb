#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "host/smd_vdevice.h"
#include "host/standin/host_observer.h"
#include "tools/host-runner/events.h"
#include "tools/host-runner/history.h"
#include "tools/register-map/register_map.h"

namespace runner {

// The runner's side of the host services: every call a device makes into
// the host layer arrives here, goes to the events file, and a saved record
// goes to the history file. It also counts each device's publications so the
// driving loop can tell a published round from a failed one.
//
// Installs itself as the host observer for its lifetime.
class HostBridge : public HostObserver {
 public:
  // Either file may be null; with a map, SendSP lines carry the named values.
  HostBridge(EventsFile* events, HistoryFile* history,
             const registermap::RegisterMap* map = nullptr);
  ~HostBridge() override;
  HostBridge(const HostBridge&) = delete;
  HostBridge& operator=(const HostBridge&) = delete;

  // Calls of `device` are reported under `index` from now on, and its
  // saved records are stored under `key` (DeviceKey).
  void AddDevice(const SMDVDevice* device, int index, std::uint32_t key);

  void OnHostCall(const HostCall& call) override;

  long Published(int index) const;
  // The record of the device's last SendSP; empty before the first.
  std::vector<unsigned char> LastRecord(int index) const;

 private:
  EventsFile* const events_;
  HistoryFile* const history_;
  const registermap::RegisterMap* const map_;
  HostObserver* const previous_;

  mutable std::mutex mutex_;  // calls may come from several host threads
  struct Known {
    int index;
    std::uint32_t key;
  };
  std::map<const SMDVDevice*, Known> known_;
  std::map<int, long> published_;
  std::map<int, std::vector<unsigned char>> last_record_;
};

}  // namespace runner
