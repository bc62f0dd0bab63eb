// A request as the simulator received it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fieldsim {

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

}  // namespace fieldsim
