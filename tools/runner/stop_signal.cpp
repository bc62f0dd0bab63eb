#include "tools/runner/stop_signal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

#include "tools/desk/exit_status.h"
#include "tools/desk/failure.h"
#include "tools/desk/write_all.h"
#include "tools/runner/output.h"
#include "tools/runner/plugin_calls.h"

namespace runner {

namespace {

// What a signal handler may touch: a flag (lock-free, so that any thread
// may read it) and the write end of a pipe.
std::atomic<int> g_stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler's flag");
int g_wake_pipe[2] = {-1, -1};

const char* SignalName(int signal_number) { return signal_number == SIGINT ? "SIGINT" : "SIGTERM"; }

// Only what a signal handler may call.
void WriteError(const char* text) {
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
}

extern "C" void OnStopSignal(int signal_number) {
  const int saved = errno;
  if (g_stop_signal != 0) {
    // The second: whatever the plug-in is doing, the process ends by the
    // signal once the handler returns.
    WriteError(kProgramName);
    WriteError(": ");
    WriteError(SignalName(signal_number));
    WriteError(" again: ending without waiting for the plug-in\n");
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    errno = saved;
    return;
  }
  g_stop_signal = signal_number;
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(g_wake_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

void InstallStopHandlers() {
  if (g_wake_pipe[0] < 0 && ::pipe2(g_wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_wake_pipe[0] = g_wake_pipe[1] = -1;
  }
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  // One handler at a time, so that of two signals the second sees the first.
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  // No SA_RESTART: a blocking call returns with EINTR.
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

int StopSignal() { return g_stop_signal; }

bool WaitForStop(std::chrono::steady_clock::time_point deadline) {
  return WaitForStop(deadline, -1);
}

bool WaitForStop(std::chrono::steady_clock::time_point deadline, int wake_fd) {
  using std::chrono::steady_clock;
  for (;;) {
    if (g_stop_signal != 0) return true;
    const auto left = deadline - steady_clock::now();
    if (left <= steady_clock::duration::zero()) return false;
    // Rounded up, so the wait never ends a little early and spins.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    // A negative descriptor is left out by poll.
    pollfd wake[2] = {{g_wake_pipe[0], POLLIN, 0}, {wake_fd, POLLIN, 0}};
    ::poll(wake, 2, static_cast<int>(ms < 60000 ? ms : 60000));
    if (g_stop_signal != 0) return true;
    if ((wake[1].revents & POLLIN) != 0) return false;
  }
}

namespace {

// Straight to the descriptor: the stuck thread may hold a stream.
void SayStopping(const std::string& text) {
  desk::WriteAll(STDERR_FILENO, kOutput.Message(std::string("stopping after ") +
                                                SignalName(StopSignal()) + ": " + text) +
                                    "\n");
}

}  // namespace

StopWatchdog::StopWatchdog() : quit_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!quit_) throw std::system_error(errno, std::generic_category(), "eventfd");
  thread_ = std::thread([quit = quit_.get()] {
    using std::chrono::steady_clock;
    if (!WaitForStop(steady_clock::time_point::max(), quit)) return;
    const steady_clock::time_point since = steady_clock::now();
    bool noticed = false;
    for (;;) {
      pollfd ending{quit, POLLIN, 0};
      if (::poll(&ending, 1, 100) > 0) return;
      if (const std::optional<std::string> call = OverdueCall(since, kStopGrace)) {
        SayStopping(*call + " has not returned within " + std::to_string(kStopGrace.count()) +
                    " s; leaving the plug-in");
        ::_exit(desk::kExitFailed);
      }
      // Why the stop takes long, once, and how to shorten it.
      if (noticed) continue;
      if (const std::optional<std::string> call = OverdueCall(since, kStopNotice)) {
        noticed = true;
        SayStopping("waiting for " + *call + " to return; leaving the plug-in " +
                    std::to_string((kStopGrace - kStopNotice).count()) +
                    " s from now, or at a second signal");
      }
    }
  });
}

StopWatchdog::~StopWatchdog() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(quit_.get(), &one, sizeof one);
  thread_.join();
}

}  // namespace runner
