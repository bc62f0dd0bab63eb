#include "tools/runner/stop_signal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace runner {

namespace {

// What a signal handler may touch: a flag and the write end of a pipe.
volatile std::sig_atomic_t g_stop_signal = 0;
int g_wake_pipe[2] = {-1, -1};

extern "C" void OnStopSignal(int signal_number) {
  g_stop_signal = signal_number;
  const int saved = errno;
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
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocking call returns with EINTR. SA_RESETHAND: the
  // second signal takes its default action and ends the process.
  action.sa_flags = static_cast<int>(SA_RESETHAND);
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

}  // namespace runner
