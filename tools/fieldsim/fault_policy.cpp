/*
 * Turns one decoded request and the faults in force into a decision: close, ignore, or answer with
 * a delay, an optional exception code and an optional gap between bytes. It keeps no state. The
 * checks run in order of precedence, so closing beats silence, and silence beats an answer.
 */
#include "tools/fieldsim/fault_policy.h"

#include <modbus.h>

namespace fieldsim {

namespace {

// The range is half-open: start 10 with count 5 covers 10 to 14, not 15. A negative address
// matches nothing, which leaves the address fault off.
bool Covers(const Request& r, int address) {
  return address >= 0 && r.start >= 0 && r.count > 0 && r.start <= address &&
         address < r.start + r.count;
}

}  // namespace

FaultDecision DecideFaults(const Request& r, const Faults& faults, const Options& options) {
  Faults f = faults;
  if (f.only_connection != 0 && f.only_connection != r.connection) {
    // Only the delay of every answer and the address fault stay.
    f.close_at_request = f.silent_at_request = f.exception_at_request = 0;
    // The server numbers requests from 1, so 0 matches none.
    f.delay_at_request = 0;
    f.dribble_gap_ms = 0;
  }

  FaultDecision d;
  if (f.close_at_request == r.index) {
    d.action = FaultDecision::Action::kClose;
    return d;
  }
  const bool unit_ok = options.unit_id < 0 || r.unit == options.unit_id;
  if (f.silent_at_request == r.index || (!unit_ok && options.unit_mismatch_exception == 0)) {
    d.action = FaultDecision::Action::kIgnore;
    return d;
  }
  d.delay = std::chrono::milliseconds(f.delay_ms +
                                      (f.delay_at_request == r.index ? f.delay_ms_at_request : 0));
  if (!unit_ok) {
    d.exception = options.unit_mismatch_exception;
  } else if (f.exception_at_request == r.index) {
    d.exception = f.exception_code;
  } else if ((r.function == MODBUS_FC_READ_HOLDING_REGISTERS ||
              r.function == MODBUS_FC_READ_INPUT_REGISTERS) &&
             Covers(r, f.exception_address)) {
    d.exception = f.exception_code_at_address;
  }
  if (f.dribble_at_request == 0 || f.dribble_at_request == r.index) {
    d.dribble_gap = std::chrono::milliseconds(f.dribble_gap_ms);
  }
  return d;
}

}  // namespace fieldsim
