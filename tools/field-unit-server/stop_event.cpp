/*
 * Uses an eventfd as a flag that stays raised until it is cleared. Waiting polls the descriptor
 * without reading it, so one signal reaches every waiter; only clearing reads the counter back to
 * zero.
 */
#include "tools/field-unit-server/stop_event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

namespace fieldunitserver {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A negative time would make poll() wait without limit. Longer waits are cut to a minute and
// WaitOr loops: 90 s becomes 60 s, then about 30 s.
int PollMs(milliseconds timeout) {
  return static_cast<int>(std::clamp<milliseconds::rep>(timeout.count(), 0, 60000));
}

}  // namespace

StopEvent::StopEvent() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!fd_) throw std::system_error(errno, std::generic_category(), "fieldsim: eventfd");
}

void StopEvent::Signal() const {
  const std::uint64_t one = 1;
  // An eventfd write only fails if the counter would overflow: still readable.
  [[maybe_unused]] const ssize_t rc = write(fd_.get(), &one, sizeof one);
}

void StopEvent::Clear() const {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t rc = read(fd_.get(), &count, sizeof count);
}

bool StopEvent::WaitOr(int peer, milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {peer, 0, 0}};  // peer: only hang-up / error
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    // The cast drops fractions, so 0.4 ms left would poll with 0 and spin; the extra millisecond
    // makes it sleep.
    const int rc = poll(fds, 2, PollMs(left + milliseconds(1)));
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return true;
    if (fds[0].revents != 0 || fds[1].revents != 0) return true;
    if (Clock::now() >= deadline) return false;
  }
}

}  // namespace fieldunitserver
