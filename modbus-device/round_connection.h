#pragma once

#include <cstdint>
#include <string>

#include <modbus.h>

#include "modbus-device/unit_socket.h"

namespace modbusdevice {

// Connects a round's fresh context on a socket of our own making, below
// FD_SETSIZE, with the byte time-out off; from then on the context owns the
// socket. kNone when the round can go on.
UnitSocketError ConnectRoundContext(modbus_t* context, const std::string& ip, std::uint16_t port);

}  // namespace modbusdevice
