// A device type on the Modbus device layer that appends a line to
// "set-up-calls" in the working directory at each Init ("Init INDEX") and
// InitSetting: a side effect that a host setting a device up twice shows.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "modbus-device/device_provider.h"
#include "modbus-device/modbus_device.h"
#include "modbus-device/plugin_entry.h"
#include "modbus-device/register_block.h"

namespace {

#pragma pack(push, 1)
struct CountedData {
  std::uint32_t data_id;
  std::uint16_t registers[4];
  std::uint8_t update_time[7];
};
#pragma pack(pop)

constexpr RegisterBlock kCountedBlocks[] = {{0, 4, offsetof(CountedData, registers)}};

struct CountedTraits {
  static constexpr const char* kTypeName = "set_up_count";
  static constexpr int kDataId = 7500;
  static constexpr std::uint8_t kUnitId = 1;
  static constexpr int kRegisterCount = 4;
  static constexpr const auto& kBlocks = kCountedBlocks;
};

void Note(const std::string& call) { std::ofstream("set-up-calls", std::ios::app) << call << "\n"; }

class CountedDevice final : public ModbusDevice<CountedData, CountedTraits> {
 public:
  int Init(std::weak_ptr<SMDController> controller, unsigned int index,
           const Json::Value& config) override {
    Note("Init " + std::to_string(index));
    return ModbusDevice::Init(std::move(controller), index, config);
  }
  int InitSetting(const Json::Value& config) override {
    Note("InitSetting");
    return ModbusDevice::InitSetting(config);
  }
};

class CountedProvider final : public modbusdevice::DeviceProvider<CountedDevice> {};

}  // namespace

std::vector<std::shared_ptr<Provider>> get_providers() {
  return modbusdevice::MakeProviders<CountedProvider>();
}
