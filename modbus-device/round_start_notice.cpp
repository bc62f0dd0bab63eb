/*
 * Remembers the lasting start error in force and compares each round's outcome with it, so a
 * lasting reason yields a line only when it begins, changes to the other one or ends.
 */
#include "modbus-device/round_start_notice.h"

#include <sys/select.h>

namespace modbusdevice {

namespace {

bool IsLasting(UnitSocketError start) {
  return start == UnitSocketError::kBadAddress || start == UnitSocketError::kNoDescriptor;
}

}  // namespace

bool RoundStartNotice::Lasting() const { return IsLasting(reported_); }

std::string RoundStartNotice::Note(UnitSocketError start) {
  if (IsLasting(start)) {
    if (start == reported_) return {};
    reported_ = start;
    return start == UnitSocketError::kBadAddress
               ? "the address is not an IPv4 address in dotted form, rounds not run until it is"
               : "no descriptor is free for the connection, rounds not run until one is";
  }
  std::string line;
  // An outcome that is not lasting, kFailed included, ends the reason in force; with
  // kNoLowDescriptor both messages share one line.
  if (IsLasting(reported_)) {
    reported_ = UnitSocketError::kNone;
    line = "rounds start again";
  }
  if (start == UnitSocketError::kNoLowDescriptor) {
    if (!line.empty()) line += "; ";
    line += "no descriptor below " + std::to_string(FD_SETSIZE) +
            " is free for the connection, round not run";
  }
  return line;
}

}  // namespace modbusdevice
