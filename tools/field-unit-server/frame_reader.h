// Reads Modbus TCP requests off a socket, framed by the MBAP header's length.
// libmodbus's own receive waits with select(), which cannot take a
// descriptor at or above FD_SETSIZE; a server with a thousand connections
// open has such descriptors, so it reads with poll() here.
#pragma once

#include <chrono>
#include <cstddef>

#include "tools/field-unit-server/modbus_frame.h"

namespace fieldunitserver {

// The longest pause inside one request, as libmodbus's default byte time-out.
constexpr std::chrono::milliseconds kRequestByteTimeout{500};

// Waits for the next request on `fd` and reads it whole into `adu`. Returns
// its length (at least 8: the header and a function code), or 0 when the
// connection is to end: `stop_fd` became readable, the peer closed or reset,
// the request was not whole within `idle_limit` of the call (a client that
// sends a byte now and then holds its place no longer than one that sends
// nothing), the header gives a length no request has, or the request paused
// for more than kRequestByteTimeout.
std::size_t ReadRequestFrame(int fd, int stop_fd, AduBuffer& adu,
                             std::chrono::milliseconds idle_limit);

}  // namespace fieldunitserver
