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
  // `who` names the device in the line: type and field unit.
  void Note(UnitSocketError start, const std::string& who);

 private:
  UnitSocketError reported_ = UnitSocketError::kNone;
};

}  // namespace modbusdevice
