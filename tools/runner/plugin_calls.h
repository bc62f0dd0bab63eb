#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace runner {

// The calls into the plug-in under way, on every thread, so that a stop can
// name the one that does not return. Each lives as long as one call.
class PluginCall {
 public:
  // `what` names the call ("RefreshStatus"); `device` is its device's index.
  PluginCall(const char* what, int device);
  ~PluginCall();
  PluginCall(const PluginCall&) = delete;
  PluginCall& operator=(const PluginCall&) = delete;

 private:
  unsigned long id_;
};

// A call under way that has run for `bound` since it began or since `since`,
// whichever is later ("RefreshStatus of device 0"); nothing when none has.
std::optional<std::string> OverdueCall(std::chrono::steady_clock::time_point since,
                                       std::chrono::steady_clock::duration bound);

// When the oldest call under way began, the first to become overdue;
// nothing when none is under way.
std::optional<std::chrono::steady_clock::time_point> OldestCallStart();

}  // namespace runner
