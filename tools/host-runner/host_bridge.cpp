#include "tools/host-runner/host_bridge.h"

namespace runner {

HostBridge::HostBridge(EventsFile* events, HistoryFile* history)
    : events_(events), history_(history), previous_(SetHostObserver(this)) {}

HostBridge::~HostBridge() { SetHostObserver(previous_); }

void HostBridge::AddDevice(const SMDVDevice* device, int index) {
  const std::lock_guard<std::mutex> lock(mutex_);
  index_[device] = index;
}

void HostBridge::OnHostCall(const HostCall& call) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = index_.find(call.device);
  const int index = found == index_.end() ? -1 : found->second;

  if (events_ != nullptr) events_->Write(EventLine(index, call));
  if (call.name == "SendSP") {
    ++published_[index];
    last_record_[index] = call.bytes;
  } else if (call.name == "SaveDeviceHistory" && history_ != nullptr) {
    history_->Append(index, call.bytes.data(), call.bytes.size());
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
  return found == last_record_.end() ? std::vector<unsigned char>() : found->second;
}

}  // namespace runner
