/*
 * Turns one request, the faults in force and the server's options into a FaultDecision.
 * DecideFaults works on a copy of the faults: it strips the copy according to the connection's
 * draw, then tests the outcomes in falling precedence, closing first, then silence, then an
 * answer. Nothing is kept between calls, and the draw depends on the seed and the connection
 * number alone, so equal inputs give equal decisions in any order.
 */
#include "tools/field-unit-server/fault_policy.h"

#include <modbus.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace fieldunitserver {

namespace {

// With start 10 and count 5 this holds for 10 to 14; a negative address matches no request.
bool Covers(const Request& r, int address) {
  return address >= 0 && r.start >= 0 && r.count > 0 && r.start <= address &&
         address < r.start + r.count;
}

// SplitMix64's finaliser: spreads consecutive connection numbers over the
// whole range, so a share of them is drawn evenly.
std::uint64_t Draw(std::uint64_t seed, int connection) {
  std::uint64_t z = seed + 0x9E3779B97F4A7C15u * static_cast<std::uint64_t>(connection);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

// Keeps the `choice`-th (modulo their number) of the request faults set.
void KeepOneRequestFault(Faults& f, std::uint64_t choice) {
  std::vector<int*> set;
  for (int* fault : {&f.close_at_request, &f.silent_at_request, &f.exception_at_request}) {
    if (*fault != 0) set.push_back(fault);
  }
  if (set.size() < 2) return;
  // With the close and the exception set, choice 7 gives 7 % 2 = 1 and keeps the exception.
  const std::size_t keep = static_cast<std::size_t>(choice % set.size());
  for (std::size_t i = 0; i < set.size(); ++i) {
    if (i != keep) *set[i] = 0;
  }
}

}  // namespace

bool DrawnForFaults(const Faults& faults, int connection) {
  // A share of 30 takes the draws that end in 00 to 29. Without the clamp, a negative share cast
  // to unsigned would become huge and take every connection.
  return faults.fault_share_percent >= 100 ||
         Draw(faults.fault_seed, connection) % 100 <
             static_cast<std::uint64_t>(std::max(faults.fault_share_percent, 0));
}

FaultDecision DecideFaults(const Request& r, const Faults& faults, const Options& options) {
  Faults f = faults;
  if ((f.only_connection != 0 && f.only_connection != r.connection) ||
      !DrawnForFaults(f, r.connection)) {
    // Only the delay of every answer and the address fault stay.
    f.close_at_request = f.silent_at_request = f.exception_at_request = 0;
    f.delay_at_request = 0;
    f.dribble_gap_ms = 0;
  } else if (f.fault_share_percent < 100) {
    // The remainder modulo 100 is already spent on the share, so the quotient picks the fault: a
    // draw of 1234 gives 34 for the share and 12 for the choice.
    KeepOneRequestFault(f, Draw(f.fault_seed, r.connection) / 100);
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
  } else if (f.exception_always != 0) {
    d.exception = f.exception_always;
  } else if (f.exception_at_request == r.index) {
    d.exception = f.exception_code;
  } else if ((r.function == MODBUS_FC_READ_HOLDING_REGISTERS ||
              r.function == MODBUS_FC_READ_INPUT_REGISTERS) &&
             Covers(r, f.exception_address)) {
    d.exception = f.exception_code_at_address;
  }
  // 0 dribbles every answer, exception answers included.
  if (f.dribble_at_request == 0 || f.dribble_at_request == r.index) {
    d.dribble_gap = std::chrono::milliseconds(f.dribble_gap_ms);
  }
  return d;
}

}  // namespace fieldunitserver
