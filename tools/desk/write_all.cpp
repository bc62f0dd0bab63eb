/*
 * Writes a whole buffer to a file or socket, looping until no byte is left or a call fails.
 */
#include "tools/desk/write_all.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace desk {

std::size_t WriteAll(int fd, std::string_view bytes, FdKind kind) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const char* at = bytes.data() + done;
    const std::size_t left = bytes.size() - done;
    const ssize_t n =
        kind == FdKind::kSocket ? ::send(fd, at, left, MSG_NOSIGNAL) : ::write(fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so the caller would otherwise read a stale one.
      if (n == 0) errno = ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace desk
