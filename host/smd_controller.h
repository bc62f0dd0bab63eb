#pragma once

#include "host/host_api.h"

// The host's controller of a group of devices; plug-ins only pass it on.
class HOST_API SMDController {
 public:
  virtual ~SMDController();
};
