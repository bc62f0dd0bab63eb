#pragma once

#include <chrono>

namespace runner {

// SIGINT and SIGTERM ask for a clean stop: the handler sets a flag and wakes
// a waiting loop; the loop finishes its current call and returns. A second
// signal ends the process at once. SIGPIPE is ignored.
void InstallStopHandlers();

// The signal that asked for the stop, 0 while none did.
int StopSignal();

// Waits until `deadline` or a stop request, whichever comes first; true
// when a stop was requested.
bool WaitForStop(std::chrono::steady_clock::time_point deadline);

// The same, and also returns (false) as soon as `wake_fd` is readable.
bool WaitForStop(std::chrono::steady_clock::time_point deadline, int wake_fd);

}  // namespace runner
