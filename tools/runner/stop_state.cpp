#include "tools/runner/stop_state.h"

#include <atomic>
#include <csignal>

namespace runner {

namespace {

// One per process, as its signals are.
std::atomic<int> g_stop_signal{0};

}  // namespace

int StopSignal() { return g_stop_signal.load(); }

bool NoteStopSignal(int signal_number) {
  int none = 0;
  return g_stop_signal.compare_exchange_strong(none, signal_number);
}

const char* StopSignalName(int signal_number) {
  return signal_number == SIGINT ? "SIGINT" : "SIGTERM";
}

}  // namespace runner
