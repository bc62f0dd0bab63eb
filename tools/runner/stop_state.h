#pragma once

#include <chrono>

namespace runner {

// How long a stop waits for a call into the plug-in that is under way, and
// after how long it says that it waits.
constexpr std::chrono::seconds kStopGrace{5};
constexpr std::chrono::seconds kStopNotice{1};

// The signal that asked the run to stop (SIGINT or SIGTERM), 0 while none
// did. The run's loop (stop_signals.h) notes it; any thread may ask, so
// that work that is not on the loop (a rehearsal's records, say) ends too.
int StopSignal();
// Notes the first stop; later ones leave it as it is. True when this was
// the first.
bool NoteStopSignal(int signal_number);

// "SIGINT" or "SIGTERM"
const char* StopSignalName(int signal_number);

}  // namespace runner
