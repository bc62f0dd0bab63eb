#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "host/standin/host_observer.h"

namespace testsupport {

// Records every host call while it is installed; installs itself on
// construction and restores the previous observer on destruction.
class RecordingObserver : public HostObserver {
 public:
  RecordingObserver() : previous_(SetHostObserver(this)) {}
  ~RecordingObserver() override { SetHostObserver(previous_); }
  RecordingObserver(const RecordingObserver&) = delete;
  RecordingObserver& operator=(const RecordingObserver&) = delete;

  void OnHostCall(const HostCall& call) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
  }

  std::vector<HostCall> Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  // The names of the calls, in order.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const HostCall& call : Calls()) names.push_back(call.name);
    return names;
  }
  std::vector<HostCall> Named(const std::string& name) const {
    std::vector<HostCall> out;
    for (const HostCall& call : Calls()) {
      if (call.name == name) out.push_back(call);
    }
    return out;
  }
  std::size_t Count(const std::string& name) const { return Named(name).size(); }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }

 private:
  HostObserver* previous_;
  mutable std::mutex mutex_;
  std::vector<HostCall> calls_;
};

}  // namespace testsupport
