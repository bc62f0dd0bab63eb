#pragma once

#include <cstdint>

#include "example-meter/example_meter_data.h"
#include "modbus-device/device_provider.h"
#include "modbus-device/modbus_device.h"

struct ExampleMeterTraits {
  static constexpr const char* kTypeName = "example_meter";
  static constexpr int kDataId = 7001;
  static constexpr std::uint8_t kUnitId = 1;
  static constexpr int kRegisterCount = 16;
  static constexpr const auto& kBlocks = kExampleMeterBlocks;
  // Installed beside the example configuration (ini/).
  static constexpr const char* kDefaultRegisterMap = "./ini/example_meter-register-map.ini";
};

// A small meter polled over Modbus TCP: holding registers 0 to 15 into a
// 43-byte record. The example of a second device type on the layer.
class ExampleMeter : public ModbusDevice<ExampleMeterData, ExampleMeterTraits> {};

class ExampleMeterProvider final : public modbusdevice::DeviceProvider<ExampleMeter> {};
