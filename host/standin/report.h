#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "host/standin/host_observer.h"

namespace host_standin {

// Hands one call to the installed observer, if any.
void Report(HostCall call);

inline HostCall MakeCall(const SMDVDevice* device, std::string name) {
  HostCall call;
  call.device = device;
  call.name = std::move(name);
  return call;
}

}  // namespace host_standin
