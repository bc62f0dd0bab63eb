#pragma once

#include <cstdint>
#include <optional>

#include "host/vdevice_interface.h"

namespace runner {

// The data id a device object's type publishes its record under: the last
// argument of the UniDataDevice<Record, Base, DataId> template its class is
// built on, read from the object's run-time type (the host interface has no
// call that tells it). None for a class built on no such template.
std::optional<std::int64_t> PublishedDataId(const VDeviceInterface& device);

}  // namespace runner
