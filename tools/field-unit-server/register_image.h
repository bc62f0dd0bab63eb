// A set of holding registers in the form libmodbus answers from: one
// connection's own, or the simulator's shared ones (see SharedRegisters).
// Not synchronised.
#pragma once

#include <cstdint>
#include <memory>

struct _modbus_mapping_t;

namespace fieldunitserver {

class RegisterImage {
 public:
  // Registers 0..count-1, all zero. Throws std::system_error when libmodbus
  // cannot allocate them.
  explicit RegisterImage(int count);

  int count() const { return count_; }
  std::uint16_t* data();
  const std::uint16_t* data() const;
  _modbus_mapping_t* mapping() { return mapping_.get(); }

 private:
  struct Free {
    void operator()(_modbus_mapping_t* mapping) const;
  };
  int count_;
  std::unique_ptr<_modbus_mapping_t, Free> mapping_;
};

}  // namespace fieldunitserver
