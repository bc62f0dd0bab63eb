#pragma once

#include "host/provider.h"

// Makes meltrix7c_1 devices; stateless.
class meltrix7c_1Provider final : public SMDSocketDeviceProvider {
 public:
  ~meltrix7c_1Provider() override;
  VDeviceInterface* create() const override;
};
