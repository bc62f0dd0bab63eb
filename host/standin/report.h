#pragma once

#include <string>
#include <utility>

#include "host/standin/host_observer.h"

namespace host_standin {

// The observer installed now, or nullptr.
HostObserver* CurrentObserver();

// Hands one call to the installed observer, if any.
void Report(HostCall call);

inline HostCall MakeCall(const SMDVDevice* device, std::string name) {
  HostCall call;
  call.device = device;
  call.name = std::move(name);
  return call;
}

// Reports a call whose arguments `fill` writes. Nothing is built when no
// observer is installed, so a host that does not listen pays nothing.
template <typename Fill>
void Report(const SMDVDevice* device, const char* name, Fill&& fill) {
  HostObserver* const observer = CurrentObserver();
  if (observer == nullptr) return;
  HostCall call = MakeCall(device, name);
  std::forward<Fill>(fill)(call);
  observer->OnHostCall(call);
}

inline void Report(const SMDVDevice* device, const char* name) {
  Report(device, name, [](HostCall& /*call*/) {});
}

}  // namespace host_standin
