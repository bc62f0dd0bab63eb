#pragma once

#include <cstddef>
#include <string>

namespace modbusdevice {

// Where a started round stopped and why.
struct RoundFailure {
  std::size_t read = 0;   // 0: the connection; k: read k of `reads`
  std::size_t reads = 0;  // the reads a round makes
  int start = 0;          // the registers of read k: start ...
  int count = 0;          // ... and how many
  // errno as the connect or libmodbus left it: a system error (refused,
  // reset, timed out) or MODBUS_ENOBASE + the unit's exception code.
  int cause = 0;
};

// What a device says about rounds that start and then fail: one line when
// they begin to fail, naming the read and the reason, another only when the
// reason changes (another error, or the connection instead of a read), and
// one when a round completes again; never a line for a round that fails as
// the one before it did.
class RoundFailureNotice {
 public:
  // The line to write after the device's name and ": " for a failed round;
  // empty when the reason was said already.
  std::string Failed(const RoundFailure& failure);
  // Whether rounds are failing, as said; a complete round then calls
  // Completed() for its line.
  bool Failing() const { return failing_; }
  std::string Completed();
  // Rounds stopped for a reason said elsewhere: the next failure is new.
  void Forget() { failing_ = false; }

 private:
  bool failing_ = false;
  RoundFailure said_;
};

// "block 3 of 9 (registers 104-104): Connection timed out", or "the
// connection: Connection refused"; an exception reads "exception code 2
// (Illegal data address)".
std::string FailureText(const RoundFailure& failure);

}  // namespace modbusdevice
