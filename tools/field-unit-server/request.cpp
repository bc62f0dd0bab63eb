#include "tools/field-unit-server/request.h"

#include <modbus.h>

#include "tools/field-unit-server/modbus_frame.h"

namespace fieldunitserver {

namespace {

// What one request asks of the registers, checked the same way for every
// function: the quantities first (03), then the addresses (02).
class RegisterRequest {
 public:
  explicit RegisterRequest(int register_count) : register_count_(register_count) {}

  // A quantity in 1..max.
  RegisterRequest& Quantity(int count, int max) {
    if (count < 1 || count > max) bad_value_ = true;
    return *this;
  }
  // The PDU is exactly as long as its fields say.
  RegisterRequest& Length(std::size_t have, std::size_t want) {
    if (have != want) bad_value_ = true;
    return *this;
  }
  // Registers [start, start + count) are all served.
  RegisterRequest& Range(int start, int count) {
    if (start + count > register_count_) bad_address_ = true;
    return *this;
  }
  int Exception() const {
    if (bad_value_) return MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
    if (bad_address_) return MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
    return 0;
  }

 private:
  int register_count_;
  bool bad_value_ = false;
  bool bad_address_ = false;
};

}  // namespace

Request DecodeRequest(const std::uint8_t* adu, std::size_t length, int connection, int index) {
  Request r;
  r.connection = connection;
  r.index = index;
  r.transaction = Be16(adu);
  r.unit = adu[6];
  r.function = adu[7];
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

int RequestException(const std::uint8_t* adu, std::size_t length, int register_count) {
  const std::uint8_t* pdu = adu + kMbapLength;  // function code, then its fields
  const std::size_t size = length - kMbapLength;
  // Fields the PDU is too short for read as 0: the length check fails then.
  const auto field = [&](std::size_t offset) {
    return offset + 2 <= size ? Be16(pdu + offset) : 0;
  };
  const auto byte = [&](std::size_t offset) -> std::size_t {
    return offset < size ? pdu[offset] : 0;
  };
  RegisterRequest check(register_count);
  switch (pdu[0]) {
    case MODBUS_FC_READ_HOLDING_REGISTERS:
      return check.Length(size, 5)
          .Quantity(field(3), MODBUS_MAX_READ_REGISTERS)
          .Range(field(1), field(3))
          .Exception();
    case MODBUS_FC_WRITE_SINGLE_REGISTER:
      return check.Length(size, 5).Range(field(1), 1).Exception();
    case MODBUS_FC_WRITE_MULTIPLE_REGISTERS:
      return check.Quantity(field(3), MODBUS_MAX_WRITE_REGISTERS)
          .Length(byte(5), 2 * static_cast<std::size_t>(field(3)))
          .Length(size, 6 + byte(5))
          .Range(field(1), field(3))
          .Exception();
    case MODBUS_FC_MASK_WRITE_REGISTER:
      return check.Length(size, 7).Range(field(1), 1).Exception();
    case MODBUS_FC_WRITE_AND_READ_REGISTERS:
      return check.Quantity(field(3), MODBUS_MAX_WR_READ_REGISTERS)
          .Quantity(field(7), MODBUS_MAX_WR_WRITE_REGISTERS)
          .Length(byte(9), 2 * static_cast<std::size_t>(field(7)))
          .Length(size, 10 + byte(9))
          .Range(field(1), field(3))
          .Range(field(5), field(7))
          .Exception();
    default:
      return MODBUS_EXCEPTION_ILLEGAL_FUNCTION;
  }
}

}  // namespace fieldunitserver
