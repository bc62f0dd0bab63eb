#pragma once

#include <chrono>
#include <cstdint>

// Opening the TCP connection of a poll round ourselves, so libmodbus, which
// waits with select(), is never handed a descriptor an fd_set cannot hold.

namespace modbusdevice {

enum class UnitSocketError {
  kNone,
  kBadAddress,       // not an IPv4 address in dotted form (a host name, "::1")
  kNoDescriptor,     // the process has no descriptor left at all
  kNoLowDescriptor,  // every descriptor below FD_SETSIZE is in use
  kFailed,           // refused, unreachable or timed out
};

struct UnitSocket {
  int fd = -1;  // connected, non-blocking, close-on-exec, below FD_SETSIZE
  UnitSocketError error = UnitSocketError::kNone;
};

// Connects to the IPv4 address `ip` (dotted form) and `port`, waiting at most
// `timeout`. The caller owns a descriptor that is returned.
UnitSocket ConnectUnitSocket(const char* ip, std::uint16_t port, std::chrono::microseconds timeout);

// kBadAddress when `ip` is not an IPv4 address in dotted form, else kNone.
UnitSocketError CheckUnitAddress(const char* ip);

}  // namespace modbusdevice
