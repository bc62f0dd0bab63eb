#pragma once

#include <cstddef>
#include <cstdint>

#include "modbus-device/register_block.h"

// The record published under data id 5156: the data id, holding registers
// 0 to 181 as the Modbus library returns them (native byte order), and the
// host's 7-byte time stamp of the round. Packed, 375 bytes: its layout is
// what the host stores and what consumers of data id 5156 decode.
#pragma pack(push, 1)
struct meltrix7c_1_Data_t {
  std::uint32_t data_id;
  std::uint16_t regs_0_85[86];
  std::uint16_t regs_86_103[18];
  std::uint16_t reg_104;
  std::uint16_t regs_105_132[28];
  std::uint16_t reg_133;
  std::uint16_t regs_134_151[18];
  std::uint16_t reg_152;
  std::uint16_t regs_153_180[28];
  std::uint16_t reg_181;
  std::uint8_t update_time[7];
};
#pragma pack(pop)

static_assert(sizeof(meltrix7c_1_Data_t) == 375, "record size is part of the host contract");
static_assert(offsetof(meltrix7c_1_Data_t, data_id) == 0, "record layout");
static_assert(offsetof(meltrix7c_1_Data_t, regs_0_85) == 4, "record layout");
static_assert(offsetof(meltrix7c_1_Data_t, regs_86_103) == 176, "record layout");
static_assert(offsetof(meltrix7c_1_Data_t, reg_104) == 212, "record layout");
static_assert(offsetof(meltrix7c_1_Data_t, regs_105_132) == 214, "record layout");
static_assert(offsetof(meltrix7c_1_Data_t, reg_133) == 270, "record layout");
static_assert(offsetof(meltrix7c_1_Data_t, regs_134_151) == 272, "record layout");
static_assert(offsetof(meltrix7c_1_Data_t, reg_152) == 308, "record layout");
static_assert(offsetof(meltrix7c_1_Data_t, regs_153_180) == 310, "record layout");
static_assert(offsetof(meltrix7c_1_Data_t, reg_181) == 366, "record layout");
static_assert(offsetof(meltrix7c_1_Data_t, update_time) == 368, "record layout");

// The nine reads of a round, in order, split at the record's field
// boundaries; the field unit is read exactly this way.
inline constexpr RegisterBlock kRegisterBlocks[] = {
    {0, 86, offsetof(meltrix7c_1_Data_t, regs_0_85)},
    {86, 18, offsetof(meltrix7c_1_Data_t, regs_86_103)},
    {104, 1, offsetof(meltrix7c_1_Data_t, reg_104)},
    {105, 28, offsetof(meltrix7c_1_Data_t, regs_105_132)},
    {133, 1, offsetof(meltrix7c_1_Data_t, reg_133)},
    {134, 18, offsetof(meltrix7c_1_Data_t, regs_134_151)},
    {152, 1, offsetof(meltrix7c_1_Data_t, reg_152)},
    {153, 28, offsetof(meltrix7c_1_Data_t, regs_153_180)},
    {181, 1, offsetof(meltrix7c_1_Data_t, reg_181)},
};
