// Reads Modbus TCP requests off a socket, framed by the MBAP header's length.
// libmodbus's own receive waits with select(), which cannot take a
// descriptor at or above FD_SETSIZE; a server with a thousand connections
// open has such descriptors, so it reads with poll() here.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace fieldsim {

constexpr std::size_t kMaxAduLength = 260;  // MBAP header (7) + PDU (at most 253)
using AduBuffer = std::array<std::uint8_t, kMaxAduLength>;

// The longest pause inside one request, as libmodbus's default byte time-out.
constexpr std::chrono::milliseconds kRequestByteTimeout{500};

// Waits for the next request on `fd` and reads it whole into `adu`. Returns
// its length (at least 8: the header and a function code), or 0 when the
// connection is to end: `stop_fd` became readable, the peer closed or reset,
// no request began within `idle_limit`, the header gives a length no request
// has, or the request paused for more than kRequestByteTimeout.
std::size_t ReadRequestFrame(int fd, int stop_fd, AduBuffer& adu,
                             std::chrono::milliseconds idle_limit);

}  // namespace fieldsim
