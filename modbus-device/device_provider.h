#pragma once

#include "host/provider.h"

namespace modbusdevice {

// Makes devices of one type; stateless. A plug-in derives its named provider
// from it (class meltrix7c_1Provider final : public DeviceProvider<meltrix7c_1>
// {};), so the host sees the provider's own type name.
template <typename Device>
class DeviceProvider : public SMDSocketDeviceProvider {
 public:
  // The host owns the object and ends it through the virtual destructor.
  VDeviceInterface* create() const override { return new Device(); }
};

}  // namespace modbusdevice
