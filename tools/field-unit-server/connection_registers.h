// Registers that each new connection is served from, in place of the
// simulator's own: a replay of recorded rounds hands one set per connection.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fieldunitserver {

class ConnectionRegisters {
 public:
  virtual ~ConnectionRegisters() = default;
  // Fills `registers` (count values), the connection's own, for the
  // connection numbered `connection` (1-based, in accept order); false when
  // there is nothing left to serve, and the connection is closed
  // unanswered. Called by the server's accept handler, one connection at
  // a time, once the connection is counted open, without the server's lock.
  virtual bool ForConnection(int connection, std::uint16_t* registers, std::size_t count) = 0;
};

}  // namespace fieldunitserver
