#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// Opening the TCP connection of a poll round ourselves, so libmodbus, which
// waits with select(), is never handed a descriptor an fd_set cannot hold.

namespace modbusdevice {

enum class UnitSocketError {
  kNone,
  kBadAddress,       // not an IPv4 address in dotted form (a host name, "::1")
  kNoDescriptor,     // the process has no descriptor left at all
  kNoLowDescriptor,  // every descriptor below FD_SETSIZE is in use
  kFailed,           // refused, unreachable or timed out: `cause` says which
};

struct UnitSocket {
  int fd = -1;  // connected, non-blocking, close-on-exec, below FD_SETSIZE
  UnitSocketError error = UnitSocketError::kNone;
  int cause = 0;  // with kFailed, the errno value that says why (ETIMEDOUT after the wait)
};

// The unit's address when `ip` is an IPv4 address in dotted form; nothing
// otherwise (a host name, a text longer than any address).
std::optional<sockaddr_in> UnitAddress(const char* ip, std::uint16_t port);

// UnitAddress of the text and port it was last asked for, parsed again only
// when either changed: a device's address changes with its settings, not
// from round to round, and a round should not pay for parsing it.
class UnitAddressMemo {
 public:
  const std::optional<sockaddr_in>& For(const std::string& ip, std::uint16_t port);

 private:
  bool known_ = false;
  std::string ip_;
  std::uint16_t port_ = 0;
  std::optional<sockaddr_in> address_;
};

// Connects to `address`, waiting at most `timeout`. The caller owns a
// descriptor that is returned.
UnitSocket ConnectUnitSocket(const sockaddr_in& address, std::chrono::microseconds timeout);

}  // namespace modbusdevice
