#pragma once

#include <modbus.h>

#include <cstddef>

namespace modbusdevice {

// One read of the register map: holding registers [start, start + count)
// stored at record offset `offset`.
struct RegisterBlock {
  int start;
  int count;
  std::size_t offset;
};

// The record layout every device type of the layer shares: a 4-byte data id,
// then register n at offset 4 + 2n, then the host's 7-byte time stamp.
constexpr std::size_t kFirstRegisterOffset = 4;
constexpr std::size_t RegisterOffset(int n) {
  return kFirstRegisterOffset + 2U * static_cast<std::size_t>(n);
}
constexpr std::size_t RecordSize(int register_count) { return RegisterOffset(register_count) + 7U; }

// Whether `blocks` read registers 0 to register_count - 1 in order, each once,
// each at its place in the record, and within what one Modbus read may ask
// for.
template <typename Blocks>
constexpr bool BlocksTileTheRegisters(const Blocks& blocks, int register_count) {
  int next = 0;
  for (const RegisterBlock& block : blocks) {
    if (block.start != next || block.offset != RegisterOffset(block.start) || block.count < 1 ||
        block.count > MODBUS_MAX_READ_REGISTERS)
      return false;
    next = block.start + block.count;
  }
  return next == register_count;
}

}  // namespace modbusdevice

// The plug-ins and their tools name it without the namespace.
using modbusdevice::RegisterBlock;
