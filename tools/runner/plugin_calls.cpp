/*
 * Keeps a mutex-guarded map of running calls: a PluginCall adds its entry when constructed and
 * erases it when destroyed, so another thread can ask which have not returned.
 */
#include "tools/runner/plugin_calls.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "tools/desk/program_output.h"

namespace runner {

namespace {

using Clock = std::chrono::steady_clock;

struct Call {
  const char* what;
  int device;
  Clock::time_point start;
};

struct Calls {
  std::mutex mutex;
  std::map<unsigned long, Call> under_way;  // by the order they began
  unsigned long next = 0;
};

Calls& TheCalls() {
  static Calls calls;
  return calls;
}

}  // namespace

PluginCall::PluginCall(const char* what, int device) {
  Calls& calls = TheCalls();
  const std::lock_guard<std::mutex> lock(calls.mutex);
  id_ = calls.next++;
  // The clock is read under the lock that hands out the id, so a lower id never has a later start.
  calls.under_way.emplace(id_, Call{what, device, Clock::now()});
}

PluginCall::~PluginCall() {
  Calls& calls = TheCalls();
  const std::lock_guard<std::mutex> lock(calls.mutex);
  calls.under_way.erase(id_);
}

std::optional<std::string> OverdueCall(Clock::time_point since, Clock::duration bound) {
  Calls& calls = TheCalls();
  const std::lock_guard<std::mutex> lock(calls.mutex);
  const Clock::time_point now = Clock::now();
  for (const auto& [id, call] : calls.under_way) {
    // A call begun before `since` is timed from `since`: start 0 s, since 10 s and bound 5 s make
    // it overdue at 15 s.
    if (now - std::max(call.start, since) >= bound) {
      return std::string(call.what) + " of " + desk::DeviceLabel(call.device);
    }
  }
  return std::nullopt;
}

std::optional<Clock::time_point> OldestCallStart() {
  Calls& calls = TheCalls();
  const std::lock_guard<std::mutex> lock(calls.mutex);
  if (calls.under_way.empty()) return std::nullopt;
  return calls.under_way.begin()->second.start;
}

}  // namespace runner
