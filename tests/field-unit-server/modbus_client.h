// A small libmodbus TCP client for the fieldsim tests.
#pragma once

#include <modbus.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <vector>

namespace fieldunitserver_test {

using namespace std::chrono_literals;

// The values are sized to the count asked for even when the read fails, so they can be indexed
// without checking rc.
struct ReadResult {
  int rc = -1;    // number of registers read, or -1
  int error = 0;  // errno when rc == -1 (EMBX... for an exception)
  std::vector<std::uint16_t> values;
  std::chrono::milliseconds elapsed{0};
};

// Owns the libmodbus context, hence no copies: two owners would free it twice. Nothing is
// connected until Connect is called.
class ModbusClient {
 public:
  explicit ModbusClient(std::uint16_t port, std::chrono::milliseconds response_timeout = 1000ms,
                        int unit = -1)
      : ctx_(modbus_new_tcp("127.0.0.1", port)) {
    // libmodbus takes seconds and microseconds apart: 1500 ms becomes 1 and 500000.
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(response_timeout).count();
    modbus_set_response_timeout(ctx_, static_cast<std::uint32_t>(us / 1000000),
                                static_cast<std::uint32_t>(us % 1000000));
    // A negative unit keeps libmodbus's default.
    if (unit >= 0) modbus_set_slave(ctx_, unit);
  }
  ~ModbusClient() {
    // Freeing the context doesn't close its socket, so close comes first.
    modbus_close(ctx_);
    modbus_free(ctx_);
  }
  ModbusClient(const ModbusClient&) = delete;
  ModbusClient& operator=(const ModbusClient&) = delete;

  // 0, or the errno of the failed connect.
  int Connect() { return modbus_connect(ctx_) == 0 ? 0 : errno; }

  ReadResult Read(int start, int count) {
    ReadResult r;
    r.values.assign(static_cast<std::size_t>(count), 0);
    const auto t0 = std::chrono::steady_clock::now();
    r.rc = modbus_read_registers(ctx_, start, count, r.values.data());
    // Taken right after the call, before another one can overwrite errno.
    r.error = r.rc < 0 ? errno : 0;
    r.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - t0);
    return r;
  }

  // Still owned by the client; for calls not wrapped here.
  modbus_t* get() { return ctx_; }

 private:
  modbus_t* ctx_;
};

}  // namespace fieldunitserver_test
