#pragma once

#include <mutex>
#include <optional>

#include "host/standin/host_observer.h"
#include "tools/rehearsal/rehearsal_timeline.h"
#include "tools/runner/host_settings.h"
#include "tools/runner/run_observer.h"

namespace rehearsal {

// Gathers what the device's checks tell the host in a round: the threshold
// calls, the reports and whether the record went out. One of the run's
// watchers (runner::RunObservers), which the bridge tells of every host
// call as it tells the events file and the round counts.
class RehearsalRecorder : public runner::RunObserver {
 public:
  RehearsalRecorder() = default;
  RehearsalRecorder(const RehearsalRecorder&) = delete;
  RehearsalRecorder& operator=(const RehearsalRecorder&) = delete;

  void OnHostCall(int index, const HostCall& call) override;

  // The calls since the last TakeRound, in `into` (what it held is
  // dropped); the recorder starts afresh in the room `into` had.
  void TakeRound(RoundCalls& into);
  // Signals are named by their keys from now on (CheckCallOf).
  void SetSignalNames(runner::SignalNames names);

 private:
  std::mutex mutex_;
  RoundCalls round_;
  runner::SignalNames names_;
};

// The check call that a host call is, if it is one. With `names`, a signal
// that CheckThreshold or CheckAOReport names by its id is named by its key.
std::optional<CheckCall> CheckCallOf(const HostCall& call,
                                     const runner::SignalNames* names = nullptr);

}  // namespace rehearsal
