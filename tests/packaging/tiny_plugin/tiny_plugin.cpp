// The smallest device type on the Modbus device layer: a record of one
// register and the host's stamp, read in one block, and the entry point.
#include <cstddef>
#include <cstdint>

#include "modbus-device/device_provider.h"
#include "modbus-device/modbus_device.h"
#include "modbus-device/plugin_entry.h"

#pragma pack(push, 1)
struct TinyRecord {
  std::uint32_t data_id;
  std::uint16_t reg_0;
  std::uint8_t update_time[7];
};
#pragma pack(pop)

inline constexpr RegisterBlock kTinyBlocks[] = {{0, 1, offsetof(TinyRecord, reg_0)}};

struct TinyTraits {
  static constexpr const char* kTypeName = "tiny";
  static constexpr int kDataId = 9001;
  static constexpr std::uint8_t kUnitId = 1;
  static constexpr int kRegisterCount = 1;
  static constexpr const auto& kBlocks = kTinyBlocks;
};

class TinyDevice final : public ModbusDevice<TinyRecord, TinyTraits> {};
class TinyProvider final : public modbusdevice::DeviceProvider<TinyDevice> {};

std::vector<std::shared_ptr<Provider>> get_providers() {
  return modbusdevice::MakeProviders<TinyProvider>();
}
