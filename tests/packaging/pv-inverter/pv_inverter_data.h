#pragma once

// The record of a small inverter: 24 registers in three reads, the stamp.
#include <cstddef>
#include <cstdint>

#include "modbus-device/register_block.h"

#pragma pack(push, 1)
struct pv_inverter_Data_t {
  std::uint32_t data_id;
  std::uint16_t status[4];    // registers 0 to 3
  std::uint16_t strings[12];  // registers 4 to 15
  std::uint16_t grid[8];      // registers 16 to 23
  std::uint8_t update_time[7];
};
#pragma pack(pop)

inline constexpr RegisterBlock kPvInverterBlocks[] = {
    {0, 4, offsetof(pv_inverter_Data_t, status)},
    {4, 12, offsetof(pv_inverter_Data_t, strings)},
    {16, 8, offsetof(pv_inverter_Data_t, grid)},
};
