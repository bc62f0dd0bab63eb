#pragma once

#include <cstdint>

#include "modbus-device/modbus_device.h"
#include "plugin/meltrix7c_1_data.h"

// Data id under which the record of this device type is published.
constexpr int kMeltrix7c1DataId = 5156;

struct Meltrix7c1Traits {
  static constexpr const char* kTypeName = "meltrix7c_1";
  static constexpr int kDataId = kMeltrix7c1DataId;
  static constexpr std::uint8_t kUnitId = 1;
  static constexpr int kRegisterCount = 182;
  static constexpr const auto& kBlocks = kRegisterBlocks;
};

// One field unit polled over Modbus TCP: holding registers 0 to 181 into a
// 375-byte record, published after every complete round.
class meltrix7c_1 : public ModbusDevice<meltrix7c_1_Data_t, Meltrix7c1Traits> {};
