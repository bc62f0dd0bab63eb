/*
 * Turns down settings the server cannot take by throwing at the first one found, and names the
 * address to listen on. CheckOptions covers the whole configuration and hands its faults to
 * CheckFaults, which can also be called alone for faults replaced later. Nothing is stored or
 * altered here, so a throw leaves no state behind.
 */
#include "tools/field-unit-server/server_options.h"

#include <arpa/inet.h>

#include <algorithm>
#include <stdexcept>

namespace fieldunitserver {

namespace {

// A code of 0 is refused here, so callers whose setting uses 0 for "none" must test for that
// before calling.
void CheckExceptionCode(int code, const char* name) {
  if (code < 1 || code > 255) {
    throw std::invalid_argument(std::string("fieldsim: ") + name + " " + std::to_string(code) +
                                " is not a Modbus exception code (1..255)");
  }
}

}  // namespace

void CheckFaults(const Faults& f) {
  // These two codes are checked even while their faults are off; only exception_always may be 0.
  CheckExceptionCode(f.exception_code, "exception_code");
  CheckExceptionCode(f.exception_code_at_address, "exception_code_at_address");
  if (f.exception_always != 0) CheckExceptionCode(f.exception_always, "exception_always");
  if (f.delay_ms < 0 || f.delay_ms_at_request < 0 || f.dribble_gap_ms < 0) {
    throw std::invalid_argument("fieldsim: a delay or a gap must not be negative");
  }
  if (f.fault_share_percent < 0 || f.fault_share_percent > 100) {
    throw std::invalid_argument("fieldsim: fault_share_percent " +
                                std::to_string(f.fault_share_percent) + " is outside 0..100");
  }
}

void CheckOptions(const Options& options) {
  if (options.max_connections < 1) {
    throw std::invalid_argument("fieldsim: max_connections must be at least 1");
  }
  // Modbus register addresses are 16 bits wide, 0..65535, hence at most 65536 registers.
  if (options.register_count < 1 || options.register_count > 65536) {
    throw std::invalid_argument("fieldsim: register_count " +
                                std::to_string(options.register_count) + " is outside 1..65536");
  }
  if (options.initial.size() > static_cast<std::size_t>(std::max(options.register_count, 0))) {
    throw std::invalid_argument("fieldsim: " + std::to_string(options.initial.size()) +
                                " initial values for " + std::to_string(options.register_count) +
                                " registers");
  }
  if (options.idle_limit.count() < 1) {
    throw std::invalid_argument("fieldsim: idle_limit must be at least 1 ms");
  }
  if (options.unit_id < -1 || options.unit_id > 255) {
    throw std::invalid_argument("fieldsim: unit_id " + std::to_string(options.unit_id) +
                                " is outside -1..255");
  }
  if (options.unit_mismatch_exception != 0) {
    CheckExceptionCode(options.unit_mismatch_exception, "unit_mismatch_exception");
  }
  CheckFaults(options.faults);
  in_addr parsed{};
  // inet_pton returns 1 only for a dotted IPv4 address, so host names are refused, except
  // localhost, which ListenAddress has already replaced.
  if (inet_pton(AF_INET, ListenAddress(options).c_str(), &parsed) != 1) {
    throw std::invalid_argument("fieldsim: bind address '" + options.bind +
                                "' is not an IPv4 address");
  }
}

std::string ListenAddress(const Options& options) {
  return options.bind == "localhost" ? "127.0.0.1" : options.bind;
}

}  // namespace fieldunitserver
