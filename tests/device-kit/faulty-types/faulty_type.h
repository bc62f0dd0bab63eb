#pragma once

// Device types on the Modbus device layer, each with one fault the device
// kit must fail: a record of 40 registers read in one block.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <thread>

#include "modbus-device/device_provider.h"
#include "modbus-device/modbus_device.h"
#include "modbus-device/plugin_entry.h"
#include "modbus-device/register_block.h"

#pragma pack(push, 1)
struct FaultyData {
  std::uint32_t data_id;
  std::uint16_t registers[40];
  std::uint8_t update_time[7];
};
#pragma pack(pop)

inline constexpr RegisterBlock kFaultyBlocks[] = {{0, 40, offsetof(FaultyData, registers)}};

struct FaultyTraits {
  static constexpr const char* kTypeName = "faulty_type";
  static constexpr int kDataId = 7400;
  static constexpr std::uint8_t kUnitId = 1;
  static constexpr int kRegisterCount = 40;
  static constexpr const auto& kBlocks = kFaultyBlocks;
};

using FaultyDevice = ModbusDevice<FaultyData, FaultyTraits>;

// A call that never returns; signals do not end it. It says so first, so
// that a test knows the call has begun.
[[noreturn]] inline void HangForever(const char* call) {
  std::cout << "faulty_type: hangs in " << call << std::endl;
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// The plug-in file's entry point, making devices of `Device`.
#define MELTRIX_FAULTY_PLUGIN(Device)                                            \
  class Device##Provider final : public modbusdevice::DeviceProvider<Device> {}; \
  std::vector<std::shared_ptr<Provider>> get_providers() {                       \
    return modbusdevice::MakeProviders<Device##Provider>();                      \
  }
