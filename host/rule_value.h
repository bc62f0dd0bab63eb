#pragma once

#include <string>

#include "host/host_api.h"

// One result of a per-signal rule, gathered by the host during a round and
// judged as a batch by SMDVDevice::DoBatchCheckThreshold.
struct HOST_API rule_value {
  std::string signal_id;
  float value = 0.0F;
  int level = 0;
  bool triggered = false;
};
