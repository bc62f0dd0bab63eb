#pragma once

#include <string>
#include <vector>

#include "host/host_api.h"
#include "host/standin/host_call_args.h"

class SMDVDevice;

// One call that a device made into the host stand-in. Arguments read as
// JSON (HostCallArgs) so tests can compare them and the runner can print
// them as they are; a record passed along is kept byte for byte in `bytes`.
struct HostCall {
  const SMDVDevice* device = nullptr;
  std::string name;
  HostCallArgs args;
  std::vector<unsigned char> bytes;
};

// Receives every host call of every device. Calls may arrive from several
// threads at once; an observer does its own locking.
class HOST_API HostObserver {
 public:
  virtual ~HostObserver();
  virtual void OnHostCall(const HostCall& call) = 0;
};

// Installs the observer (nullptr: calls are not reported) and returns the
// previous one. The caller keeps the observer alive while it is installed.
HOST_API HostObserver* SetHostObserver(HostObserver* observer);
