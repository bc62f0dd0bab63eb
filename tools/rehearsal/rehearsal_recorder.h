#pragma once

#include <mutex>
#include <optional>

#include "host/standin/host_observer.h"
#include "tools/rehearsal/rehearsal_timeline.h"

namespace runner {

// Gathers what the device's checks tell the host in a round: the threshold
// calls, the reports and whether the record went out. Every call goes on to
// the observer that was installed before (the runner's bridge), so the
// events file and the round counts see them as in any run.
//
// Installs itself as the host observer for its lifetime.
class RehearsalRecorder : public HostObserver {
 public:
  RehearsalRecorder();
  ~RehearsalRecorder() override;
  RehearsalRecorder(const RehearsalRecorder&) = delete;
  RehearsalRecorder& operator=(const RehearsalRecorder&) = delete;

  void OnHostCall(const HostCall& call) override;

  // The calls since the last TakeRound, and a fresh start.
  RoundCalls TakeRound();

 private:
  HostObserver* const next_;
  std::mutex mutex_;
  RoundCalls round_;
};

// The check call that a host call is, if it is one.
std::optional<CheckCall> CheckCallOf(const HostCall& call);

}  // namespace runner
