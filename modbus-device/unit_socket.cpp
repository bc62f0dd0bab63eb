#include "modbus-device/unit_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "unidata/unique_fd.h"

namespace modbusdevice {

namespace {

// Waits for a non-blocking connect to finish; 0 when it succeeded, else the
// errno value that says why it did not.
int FinishConnect(int fd, std::chrono::microseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return ETIMEDOUT;
    pollfd writable{fd, POLLOUT, 0};
    const int ready = poll(&writable, 1, static_cast<int>(left.count()));
    if (ready == -1 && errno == EINTR) continue;
    if (ready == 0) return ETIMEDOUT;
    if (ready != 1) return errno;
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
  }
}

}  // namespace

std::optional<sockaddr_in> UnitAddress(const char* ip, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (inet_pton(AF_INET, ip, &address.sin_addr) != 1) return std::nullopt;
  return address;
}

const std::optional<sockaddr_in>& UnitAddressMemo::For(const std::string& ip, std::uint16_t port) {
  if (!known_ || port != port_ || ip != ip_) {
    address_ = UnitAddress(ip.c_str(), port);
    ip_ = ip;
    port_ = port;
    known_ = true;
  }
  return address_;
}

UnitSocket ConnectUnitSocket(const sockaddr_in& address, std::chrono::microseconds timeout) {
  // Non-blocking as libmodbus makes its own: it waits for every answer with
  // select() and then reads what is there.
  unidata::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) {
    const bool exhausted = errno == EMFILE || errno == ENFILE;
    return {-1, exhausted ? UnitSocketError::kNoDescriptor : UnitSocketError::kFailed, errno};
  }
  if (fd.get() >= FD_SETSIZE) {
    // The kernel gives the lowest free number, so none was free below; one
    // may have been closed since by another thread of the host.
    fd = unidata::UniqueFd(fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (fd.get() < 0 || fd.get() >= FD_SETSIZE) return {-1, UnitSocketError::kNoLowDescriptor};
  }

  // Small requests go out at once, as libmodbus's own connect sets it up.
  const int on = 1;
  setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  const int low_delay = IPTOS_LOWDELAY;
  setsockopt(fd.get(), IPPROTO_IP, IP_TOS, &low_delay, sizeof low_delay);

  if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS && errno != EINTR) return {-1, UnitSocketError::kFailed, errno};
    const int cause = FinishConnect(fd.get(), timeout);
    if (cause != 0) return {-1, UnitSocketError::kFailed, cause};
  }
  return {fd.Release(), UnitSocketError::kNone};
}

}  // namespace modbusdevice
