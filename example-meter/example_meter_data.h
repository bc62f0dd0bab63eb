#pragma once

#include <cstddef>
#include <cstdint>

#include "modbus-device/register_block.h"

// The record published under data id 7001: the data id, holding registers
// 0 to 15 of the meter (native byte order) and the host's 7-byte time stamp
// of the round. Packed, 43 bytes.
#pragma pack(push, 1)
struct ExampleMeterData {
  std::uint32_t data_id;
  std::uint16_t measurements[10];  // registers 0 to 9
  std::uint16_t counters[6];       // registers 10 to 15
  std::uint8_t update_time[7];
};
#pragma pack(pop)

static_assert(sizeof(ExampleMeterData) == 43, "record size is what consumers decode");

// Two reads a round: the meter keeps its measurements and its counters in
// two separate register banks.
inline constexpr RegisterBlock kExampleMeterBlocks[] = {
    {0, 10, offsetof(ExampleMeterData, measurements)},
    {10, 6, offsetof(ExampleMeterData, counters)},
};
