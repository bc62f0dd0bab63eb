#pragma once

// One meltrix7c_1 round written straight on libmodbus, with nothing of the
// plug-in: what the plug-in's round and the rehearsal's Modbus path are
// measured against.

#include <modbus.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "modbus-device/modbus_context.h"
#include "plugin/meltrix7c_1_data.h"

namespace bench {

// Connects to the unit on 127.0.0.1:`port`, reads the nine blocks into
// `record` and closes. Not inlined, so that an instruction count can be
// limited to it.
[[gnu::noinline]] inline bool RawRound(int port, meltrix7c_1_Data_t& record) {
  const std::unique_ptr<modbus_t, ModbusContextDeleter> context(modbus_new_tcp("127.0.0.1", port));
  if (!context || modbus_connect(context.get()) != 0) return false;
  modbus_set_slave(context.get(), 1);
  std::uint16_t scratch[MODBUS_MAX_READ_REGISTERS];
  for (const RegisterBlock& block : kRegisterBlocks) {
    if (modbus_read_registers(context.get(), block.start, block.count, scratch) != block.count) {
      return false;
    }
    std::memcpy(reinterpret_cast<unsigned char*>(&record) + block.offset, scratch,
                static_cast<std::size_t>(block.count) * 2U);
  }
  return true;
}

}  // namespace bench
