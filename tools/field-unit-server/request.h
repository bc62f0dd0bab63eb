// A request as the simulator received it, and whether it is one the
// simulator serves.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fieldunitserver {

// One received request, recorded before any fault is applied.
struct Request {
  int connection = 0;   // 1-based, in accept order (ConnectionsAccepted())
  int index = 0;        // 1-based position of this request on its connection
  int transaction = 0;  // MBAP transaction identifier
  int unit = 0;         // MBAP unit identifier
  int function = 0;     // Modbus function code
  int start = -1;       // first address (bytes 8-9 of the ADU), -1 if absent
  int count = -1;       // quantity (bytes 10-11 of the ADU), -1 if absent
};

// The request in a Modbus TCP ADU of `length` bytes (at least the 7-byte
// MBAP header and the function code), the `index`-th on `connection`.
Request DecodeRequest(const std::uint8_t* adu, std::size_t length, int connection, int index);

// The Modbus exception code the request in `adu` (`length` bytes, at least
// the MBAP header and the function code) gets from a server of holding
// registers 0 .. register_count - 1, or 0 when it is served. Served are
// read holding registers (0x03), write single register (0x06), write
// multiple registers (0x10), mask write register (0x16) and read/write
// multiple registers (0x17); any other function code gets 01 (illegal
// function). A request whose length, quantity or byte count is wrong or
// disagrees with the data it carries gets 03 (illegal data value), and one
// reaching outside the registers gets 02 (illegal data address), checked
// in that order.
int RequestException(const std::uint8_t* adu, std::size_t length, int register_count);

}  // namespace fieldunitserver
