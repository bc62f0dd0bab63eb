#include "modbus-device/round_connection.h"

#include <chrono>
#include <cstdint>

namespace modbusdevice {

UnitSocket ConnectRoundContext(modbus_t* context, const sockaddr_in& address) {
  std::uint32_t seconds = 0;
  std::uint32_t micros = 0;
  modbus_get_response_timeout(context, &seconds, &micros);
  const UnitSocket socket =
      ConnectUnitSocket(address, std::chrono::seconds(seconds) + std::chrono::microseconds(micros));
  if (socket.fd < 0) return socket;
  modbus_set_socket(context, socket.fd);
  // Without a byte time-out libmodbus keeps one clock for a whole answer, so
  // every answer must be complete within the response time-out of its
  // request, and a unit sending one byte at a time cannot hold the round.
  modbus_set_byte_timeout(context, 0, 0);
  return socket;
}

}  // namespace modbusdevice
