#pragma once

#include <string>
#include <string_view>

namespace modbusdevice {

// "<type> <ip>:<port>: ", how each of a device's diagnostic lines on
// standard output begins, before what it says (why its rounds fail, what
// its register map gave). The start is part of the lines' documented format
// (docs/running.md), so that a host, or the desk runner, that reads along
// the lines can tell one device's from another's by the same function.
inline std::string LinePrefix(std::string_view type, std::string_view ip, unsigned port) {
  std::string prefix;
  prefix.reserve(type.size() + ip.size() + 10);
  prefix.append(type).append(" ").append(ip).append(":").append(std::to_string(port)).append(": ");
  return prefix;
}

}  // namespace modbusdevice
