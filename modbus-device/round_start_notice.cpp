#include "modbus-device/round_start_notice.h"

#include <sys/select.h>

#include "unidata/log_line.h"

namespace modbusdevice {

namespace {

bool Lasting(UnitSocketError start) {
  return start == UnitSocketError::kBadAddress || start == UnitSocketError::kNoDescriptor;
}

}  // namespace

void RoundStartNotice::Note(UnitSocketError start, const std::string& who) {
  if (Lasting(start)) {
    if (start == reported_) return;
    reported_ = start;
    unidata::LogLine(who + (start == UnitSocketError::kBadAddress
                                ? ": the address is not an IPv4 address in dotted form, rounds "
                                  "not run until it is"
                                : ": no descriptor is free for the connection, rounds not run "
                                  "until one is"));
    return;
  }
  if (Lasting(reported_)) {
    reported_ = UnitSocketError::kNone;
    unidata::LogLine(who + ": rounds start again");
  }
  if (start == UnitSocketError::kNoLowDescriptor) {
    unidata::LogLine(who + ": no descriptor below " + std::to_string(FD_SETSIZE) +
                     " is free for the connection, round not run");
  }
}

}  // namespace modbusdevice
