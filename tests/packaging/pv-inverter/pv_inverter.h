/*
 * Ties the pv_inverter record and its traits to the Modbus device layer, and wraps the device in
 * the provider that get_providers hands out.
 */
#pragma once

// The device type pv_inverter on the Modbus device layer.
#include <cstdint>

#include "modbus-device/device_provider.h"
#include "modbus-device/modbus_device.h"
#include "pv-inverter/pv_inverter_data.h"

struct PvInverterTraits {
  static constexpr const char* kTypeName = "pv_inverter";
  static constexpr int kDataId = 7300;
  static constexpr std::uint8_t kUnitId = 1;
  // The blocks together read this many: 4 + 12 + 8.
  static constexpr int kRegisterCount = 24;
  static constexpr const auto& kBlocks = kPvInverterBlocks;
  static constexpr const char* kDefaultRegisterMap = "./ini/pv_inverter-register-map.ini";
};

class pv_inverter : public ModbusDevice<pv_inverter_Data_t, PvInverterTraits> {};
class pv_inverterProvider final : public modbusdevice::DeviceProvider<pv_inverter> {};
