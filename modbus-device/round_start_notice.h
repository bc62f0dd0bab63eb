#pragma once

#include <string>

#include "modbus-device/unit_socket.h"

namespace modbusdevice {

// What a device says about rounds that cannot start. A lasting reason (an
// address it cannot use, no descriptor at all) is said once when rounds
// start failing for it and once when they start again, never once a round;
// a round that finds every low descriptor taken says so each time, since
// the next round may well find one.
class RoundStartNotice {
 public:
  // The line to write after the device's name and ": " for a round whose
  // start came to `start`; empty when there is nothing to say. Lasting()
  // tells whether a lasting reason is in force afterwards.
  std::string Note(UnitSocketError start);
  bool Lasting() const;

 private:
  UnitSocketError reported_ = UnitSocketError::kNone;
};

}  // namespace modbusdevice
