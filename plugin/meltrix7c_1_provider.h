#pragma once

#include "modbus-device/device_provider.h"
#include "plugin/meltrix7c_1.h"

// Makes meltrix7c_1 devices; stateless.
class meltrix7c_1Provider final : public modbusdevice::DeviceProvider<meltrix7c_1> {};
