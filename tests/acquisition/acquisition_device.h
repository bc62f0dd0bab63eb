#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "plugin/meltrix7c_1.h"
#include "plugin/meltrix7c_1_data.h"
#include "tools/fieldsim/field_unit_server.h"

namespace acquisition_test {

// The device with the members the tests look at made visible.
class Device : public meltrix7c_1 {
 public:
  using meltrix7c_1::data_;
  using meltrix7c_1::last_command_result_;
  using meltrix7c_1::unit_id_;

  // Configured the way the host does it: through Init with the address.
  void Connect(std::uint16_t port, const std::string& ip = "127.0.0.1") {
    Json::Value config(Json::objectValue);
    config["data_id"] = kMeltrix7c1DataId;
    config["ip"] = ip;
    config["port"] = port;
    Init({}, 0, config);
  }

  bool HoldsContext() const { return modbus_ctx_ != nullptr; }
  // A connection held the way a round holds it, for the destructor to find.
  bool OpenContext() {
    modbus_ctx_.reset(modbus_new_tcp(ip_address_.c_str(), port_));
    return modbus_ctx_ && modbus_connect(modbus_ctx_.get()) == 0;
  }
  std::int32_t Marker() const { return PollState(); }
  void SetMarker(std::int32_t state) { SetPollState(state); }

  unsigned char* Bytes() { return reinterpret_cast<unsigned char*>(&data_); }
  std::vector<unsigned char> Record() { return {Bytes(), Bytes() + sizeof(meltrix7c_1_Data_t)}; }
};

// How many of the nine blocks hold what the server serves: the first
// `fresh` blocks carry register n at offset 4 + 2n, low byte first; every
// later block still holds `old_byte` everywhere.
inline std::string CheckBlocks(const std::vector<unsigned char>& record, std::size_t fresh,
                               unsigned char old_byte) {
  std::size_t block_index = 0;
  for (const RegisterBlock& block : kRegisterBlocks) {
    for (int n = block.start; n < block.start + block.count; ++n) {
      const std::size_t at = 4U + 2U * static_cast<std::size_t>(n);
      const unsigned value = fieldsim::PatternRegister(n);
      const unsigned char low =
          block_index < fresh ? static_cast<unsigned char>(value & 0xFFU) : old_byte;
      const unsigned char high =
          block_index < fresh ? static_cast<unsigned char>(value >> 8) : old_byte;
      if (record.at(at) != low || record.at(at + 1) != high) {
        return "register " + std::to_string(n) + " (read " + std::to_string(block_index + 1) +
               ") holds " + std::to_string(record[at]) + "," + std::to_string(record[at + 1]);
      }
    }
    ++block_index;
  }
  return "";
}

}  // namespace acquisition_test
