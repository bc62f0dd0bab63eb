#pragma once

#include <cstdint>
#include <string>

namespace runner {

// An address and port on the network: a field unit to poll, or where the
// live page listens.
struct Endpoint {
  std::string host;
  std::uint16_t port = 0;
};

}  // namespace runner
