/*
 * Takes in the calls devices make to the host, logs them, and keeps counts and last records under
 * one mutex. AddDevice supplies the index and key by which OnHostCall files a call, so it should
 * precede the device's first one; Published and LastRecord read the results back.
 */
#include "tools/host-runner/host_bridge.h"

#include "tools/host-runner/output.h"

namespace runner {

HostBridge::HostBridge(EventsFile* events, HistoryFile* history,
                       const registermap::RegisterMap* map)
    : events_(events), history_(history), map_(map), previous_(SetHostObserver(this)) {}

// Restores the observer found at construction, so nested bridges must be destroyed in reverse
// order.
HostBridge::~HostBridge() { SetHostObserver(previous_); }

void HostBridge::AddDevice(const SMDVDevice* device, int index, std::uint32_t key) {
  const std::lock_guard<std::mutex> lock(mutex_);
  known_[device] = Known{index, key};
}

void HostBridge::OnHostCall(const HostCall& call) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = known_.find(call.device);
  // Calls of an unregistered device are still logged and counted, all under -1.
  const int index = found == known_.end() ? -1 : found->second.index;

  if (events_ != nullptr) events_->Write(EventLine(index, call, map_));
  if (call.name == "SendSP") {
    ++published_[index];
    last_record_[index] = call.bytes;
  } else if (call.name == "SaveDeviceHistory" && history_ != nullptr) {
    // A record goes into the history only under the device that saved it.
    if (found != known_.end()) {
      history_->Append(found->second.key, call.bytes.data(), call.bytes.size());
    } else {
      PrintMessage("a record saved by a device the runner did not make is not stored");
    }
  }
}

long HostBridge::Published(int index) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = published_.find(index);
  return found == published_.end() ? 0 : found->second;
}

std::vector<unsigned char> HostBridge::LastRecord(int index) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = last_record_.find(index);
  // Returned as a copy, since another call may replace the entry once the lock is released.
  return found == last_record_.end() ? std::vector<unsigned char>() : found->second;
}

}  // namespace runner
