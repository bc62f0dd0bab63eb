#pragma once

#include <memory>

#include <modbus.h>

// Owns one libmodbus context: closes the connection, then frees the context.
struct ModbusContextDeleter {
  void operator()(modbus_t* context) const {
    modbus_close(context);
    modbus_free(context);
  }
};

using ModbusContext = std::unique_ptr<modbus_t, ModbusContextDeleter>;
