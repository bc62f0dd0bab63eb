#pragma once

#include "host/host_api.h"
#include "host/vdevice_interface.h"

// A plug-in's factory of device objects. The caller owns what create()
// returns and ends it through the virtual destructor.
class HOST_API Provider {
 public:
  virtual ~Provider();
  virtual VDeviceInterface* create() const = 0;
};

// Provider base for devices derived from SMDSocketDevice.
class HOST_API SMDSocketDeviceProvider : public Provider {};
