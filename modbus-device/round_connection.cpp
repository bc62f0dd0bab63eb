#include "modbus-device/round_connection.h"

#include <chrono>

namespace modbusdevice {

UnitSocketError ConnectRoundContext(modbus_t* context, const std::string& ip, std::uint16_t port) {
  std::uint32_t seconds = 0;
  std::uint32_t micros = 0;
  modbus_get_response_timeout(context, &seconds, &micros);
  const UnitSocket socket = ConnectUnitSocket(
      ip.c_str(), port, std::chrono::seconds(seconds) + std::chrono::microseconds(micros));
  if (socket.fd < 0) return socket.error;
  modbus_set_socket(context, socket.fd);
  // Without a byte time-out libmodbus keeps one clock for a whole answer, so
  // every answer must be complete within the response time-out of its
  // request, and a unit sending one byte at a time cannot hold the round.
  modbus_set_byte_timeout(context, 0, 0);
  return UnitSocketError::kNone;
}

}  // namespace modbusdevice
