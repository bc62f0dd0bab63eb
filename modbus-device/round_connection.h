#pragma once

#include <netinet/in.h>

#include <modbus.h>

#include "modbus-device/unit_socket.h"

namespace modbusdevice {

// Connects a round's fresh context on a socket of our own making, below
// FD_SETSIZE, with the byte time-out off; from then on the context owns the
// socket. The result's error is kNone when the round can go on.
UnitSocket ConnectRoundContext(modbus_t* context, const sockaddr_in& address);

}  // namespace modbusdevice
