#include "tools/field-unit-server/frame_reader.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace fieldunitserver {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

int PollTimeout(milliseconds wait) {
  constexpr milliseconds::rep kMax = std::numeric_limits<int>::max();
  return static_cast<int>(std::clamp<milliseconds::rep>(wait.count(), 0, kMax));
}

}  // namespace

std::size_t ReadRequestFrame(int fd, int stop_fd, AduBuffer& adu, milliseconds idle_limit) {
  adu.fill(0);  // nothing of an earlier, longer request stays behind this one
  const auto deadline = Clock::now() + idle_limit;
  std::size_t have = 0;
  std::size_t want = kMbapLength;
  while (have < want) {
    pollfd fds[2] = {{stop_fd, POLLIN, 0}, {fd, POLLIN, 0}};
    // An interrupted wait goes on to the same deadline.
    const milliseconds left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return 0;
    const milliseconds wait = have == 0 ? left : std::min(left, kRequestByteTimeout);
    const int ready = poll(fds, 2, PollTimeout(wait));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || fds[0].revents != 0) return 0;
    const ssize_t n = recv(fd, adu.data() + have, want - have, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    have += static_cast<std::size_t>(n);
    if (have == kMbapLength) {
      want = FrameLength(adu.data());
      if (want == 0) return 0;
    }
  }
  return have;
}

}  // namespace fieldunitserver
