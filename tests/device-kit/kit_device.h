#pragma once

// What every suite of the device kit works with: the device type under test
// with the members the tests look at made visible, and its simulator.
//
// A kit (one per device type, in its instantiation file) is a struct with
//   using Device = the device class;  using Provider = its provider class;
//   static constexpr devicekit::Read kReads[] = {{start, count}, ...};
// kReads is written out by hand: the reads the unit must see, whatever the
// code's block table says.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include <json/value.h>
#include <modbus.h>

#include "tools/field-unit-server/field_unit_server.h"

namespace devicekit {

struct Read {
  int start;
  int count;
};

template <typename Kit>
constexpr std::size_t kReadCount = std::size(Kit::kReads);

template <typename Kit>
class Device : public Kit::Device {
  using Base = typename Kit::Device;

 public:
  using Traits = typename Base::DeviceTraits;
  using Record = typename Base::DeviceRecord;
  using Base::bao_setting_map_;
  using Base::data_;
  using Base::ip_address_;
  using Base::last_command_result_;
  using Base::unit_id_;

  // Configured the way the host does it: through Init with the address.
  void Connect(std::uint16_t port, const std::string& ip = "127.0.0.1",
               std::uint32_t data_id = Traits::kDataId) {
    this->Init({}, 0, Config(port, ip, data_id));
  }
  static Json::Value Config(std::uint16_t port, const std::string& ip = "127.0.0.1",
                            std::uint32_t data_id = Traits::kDataId) {
    Json::Value config(Json::objectValue);
    config["data_id"] = data_id;
    config["ip"] = ip;
    config["port"] = port;
    return config;
  }

  bool HoldsContext() const { return this->modbus_ctx_ != nullptr; }
  // A connection held the way a round holds it, for the destructor to find.
  bool OpenContext() {
    this->modbus_ctx_.reset(modbus_new_tcp(ip_address_.c_str(), this->port_));
    return this->modbus_ctx_ && modbus_connect(this->modbus_ctx_.get()) == 0;
  }
  std::int32_t Marker() const { return this->PollState(); }
  void SetMarker(std::int32_t state) { this->SetPollState(state); }

  unsigned char* Bytes() { return reinterpret_cast<unsigned char*>(&data_); }
  std::vector<unsigned char> RecordBytes() { return {Bytes(), Bytes() + sizeof(Record)}; }
};

template <typename Kit>
constexpr std::size_t kRecordSize = sizeof(typename Device<Kit>::Record);

// The simulator serving exactly the registers of the kit's device type.
template <typename Kit>
fieldunitserver::Options ServerOptions() {
  fieldunitserver::Options options;
  options.register_count = Device<Kit>::Traits::kRegisterCount;
  return options;
}

// How many of the reads hold what the server serves: the first `fresh`
// reads carry register n at offset 4 + 2n, low byte first; every later read
// still holds `old_byte` everywhere. Empty when so, else the first mismatch.
template <typename Kit>
std::string CheckReads(const std::vector<unsigned char>& record, std::size_t fresh,
                       unsigned char old_byte) {
  std::size_t index = 0;
  for (const Read& read : Kit::kReads) {
    for (int n = read.start; n < read.start + read.count; ++n) {
      const std::size_t at = 4U + 2U * static_cast<std::size_t>(n);
      const unsigned value = fieldunitserver::PatternRegister(n);
      const bool is_fresh = index < fresh;
      const auto low = static_cast<unsigned char>(is_fresh ? value & 0xFFU : old_byte);
      const auto high = static_cast<unsigned char>(is_fresh ? value >> 8 : old_byte);
      if (record.at(at) != low || record.at(at + 1) != high) {
        return "register " + std::to_string(n) + " (read " + std::to_string(index + 1) +
               ") holds " + std::to_string(record[at]) + "," + std::to_string(record[at + 1]);
      }
    }
    ++index;
  }
  return "";
}

inline std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

// Holds the poll the way the host does it: a 320 with a signal id.
template <typename D>
void HoldPoll(D& device) {
  const std::string request = R"({"signal_id":"0123456789"})";
  int written = 0;
  device.DeviceIoControl(D::kSignalRequestHoldingPoll, request.data(),
                         static_cast<int>(request.size()), nullptr, 0, written);
}

}  // namespace devicekit
