/*
 * Picks the fields of a Request out of the raw bytes; the caller must supply at least eight, as
 * `length` only guards the address and quantity.
 */
#include "tools/fieldsim/request.h"

#include <modbus.h>

namespace fieldsim {

namespace {

int Be16(const std::uint8_t* bytes) { return bytes[0] << 8 | bytes[1]; }

}  // namespace

Request DecodeRequest(const std::uint8_t* adu, std::size_t length, int connection, int index) {
  Request r;
  r.connection = connection;
  r.index = index;
  r.transaction = Be16(adu);
  r.unit = adu[6];
  r.function = adu[7];
  // An 8-byte request ends at its function code, so start and count stay -1.
  if (length >= 12) {
    r.start = Be16(adu + 8);
    r.count = Be16(adu + 10);
    if (r.function == MODBUS_FC_WRITE_SINGLE_COIL ||
        r.function == MODBUS_FC_WRITE_SINGLE_REGISTER) {
      r.count = 1;  // bytes 10-11 are the value
    }
  }
  return r;
}

}  // namespace fieldsim
