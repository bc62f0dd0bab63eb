#pragma once

#include <chrono>
#include <thread>

#include "tools/desk/unique_fd.h"

namespace runner {

// SIGINT and SIGTERM ask for a clean stop: the handler sets a flag and wakes
// a waiting loop; the loop finishes its current call and returns. A second
// signal ends the process at once, saying so on standard error. SIGPIPE is
// ignored.
void InstallStopHandlers();

// How long a stop waits for a call into the plug-in that is under way, and
// after how long it says that it waits.
constexpr std::chrono::seconds kStopGrace{5};
constexpr std::chrono::seconds kStopNotice{1};

// While it lives, a thread that leaves a plug-in which does not return: once
// a stop was asked for, a call into the plug-in (see PluginCall) that has
// not returned within kStopNotice of it is named on standard error, and if
// it has not returned within kStopGrace the process ends with status 1, the
// plug-in's objects as they are.
class StopWatchdog {
 public:
  // Throws std::system_error when the thread cannot be made.
  StopWatchdog();
  ~StopWatchdog();
  StopWatchdog(const StopWatchdog&) = delete;
  StopWatchdog& operator=(const StopWatchdog&) = delete;

 private:
  desk::UniqueFd quit_;  // an eventfd, readable once the watchdog is to end
  std::thread thread_;
};

// The signal that asked for the stop, 0 while none did.
int StopSignal();

// Waits until `deadline` or a stop request, whichever comes first; true
// when a stop was requested.
bool WaitForStop(std::chrono::steady_clock::time_point deadline);

// The same, and also returns (false) as soon as `wake_fd` is readable.
bool WaitForStop(std::chrono::steady_clock::time_point deadline, int wake_fd);

}  // namespace runner
