// What the simulator does with one request: the faults that hit it, decided
// from the request, the faults in force and the server's options alone.
#pragma once

#include <chrono>

#include "tools/field-unit-server/request.h"
#include "tools/field-unit-server/server_options.h"

namespace fieldunitserver {

struct FaultDecision {
  enum class Action {
    kAnswer,  // answer after `delay`, `dribble_gap` between bytes
    kClose,   // close the connection instead of answering
    kIgnore,  // never answer; the connection stays open
  };
  Action action = Action::kAnswer;
  std::chrono::milliseconds delay{0};
  int exception = 0;  // answer with this exception code; 0 = the normal answer
  std::chrono::milliseconds dribble_gap{0};  // 0 = the answer goes out whole

  bool operator==(const FaultDecision& other) const {
    return action == other.action && delay == other.delay && exception == other.exception &&
           dribble_gap == other.dribble_gap;
  }
};

// Whether `connection` is among Faults::fault_share_percent of connections
// that get the request-numbered faults (always, at 100).
bool DrawnForFaults(const Faults& faults, int connection);

FaultDecision DecideFaults(const Request& request, const Faults& faults, const Options& options);

}  // namespace fieldunitserver
