/*
 * Decides which failed rounds deserve a line and words it. Failed compares a failure with the last
 * one it reported, and only a different reason, or the first failure after a completed round or
 * Forget, goes on to FailureText.
 */
#include "modbus-device/round_failure_notice.h"

#include <modbus.h>

namespace modbusdevice {

namespace {

// The unit's exception code carried by a libmodbus errno value; 0 for any
// other error.
int ExceptionCode(int cause) {
  // With a cause of MODBUS_ENOBASE + 2 the code is 2; system errors and libmodbus's own errors,
  // numbered from MODBUS_EXCEPTION_MAX up, give 0.
  const int code = cause - MODBUS_ENOBASE;
  return code >= MODBUS_EXCEPTION_ILLEGAL_FUNCTION && code < MODBUS_EXCEPTION_MAX ? code : 0;
}

// The block number does not count: a time-out at block 3 and then at block 5 is one reason, so it
// is said once.
bool SameReason(const RoundFailure& a, const RoundFailure& b) {
  return a.cause == b.cause && (a.read == 0) == (b.read == 0);
}

}  // namespace

std::string FailureText(const RoundFailure& failure) {
  std::string text = failure.read == 0
                         ? std::string("the connection")
                         : "block " + std::to_string(failure.read) + " of " +
                               std::to_string(failure.reads) + " (registers " +
                               std::to_string(failure.start) + "-" +
                               std::to_string(failure.start + failure.count - 1) + ")";
  text += ": ";
  if (const int code = ExceptionCode(failure.cause)) {
    text += "exception code " + std::to_string(code) + " (" + modbus_strerror(failure.cause) + ")";
  } else {
    text += modbus_strerror(failure.cause);
  }
  return text;
}

std::string RoundFailureNotice::Failed(const RoundFailure& failure) {
  if (failing_ && SameReason(failure, said_)) return {};
  const bool changed = failing_;
  failing_ = true;
  said_ = failure;
  return (changed ? "rounds fail now at " : "rounds fail at ") + FailureText(failure);
}

std::string RoundFailureNotice::Completed() {
  failing_ = false;
  return "rounds complete again";
}

}  // namespace modbusdevice
