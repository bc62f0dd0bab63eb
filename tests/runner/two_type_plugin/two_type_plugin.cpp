// A plug-in file with device types whose records are not meltrix7c_1's:
// "small_ten" (data id 7001) keeps holding registers 0 to 9 in a 31-byte
// record, "small_three" (data id 7002) registers 0 to 2 in a 17-byte one,
// and "odd_byte" (data id 7003) only the low byte of register 0, in a
// 12-byte record that holds no whole register. Each round reads the
// registers from the unit in one request over a fresh connection, then
// completes the round as every device on the template does.
#include <modbus/modbus.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "host/provider.h"
#include "host/smd_socket_device.h"
#include "plugin/entry.h"
#include "unidata/uni_data_device.h"

namespace {

#pragma pack(push, 1)
template <int Registers>
struct SmallRecord {
  std::uint32_t data_id;
  std::uint16_t registers[Registers];
  std::uint8_t update_time[7];
};
#pragma pack(pop)

#pragma pack(push, 1)
struct OddRecord {
  std::uint32_t data_id;
  std::uint8_t low_byte;
  std::uint8_t update_time[7];
};
#pragma pack(pop)

static_assert(sizeof(SmallRecord<10>) == 31, "the ten-register record");
static_assert(sizeof(SmallRecord<3>) == 17, "the three-register record");
static_assert(sizeof(OddRecord) == 12, "the odd record");

template <int Registers>
void Fill(SmallRecord<Registers>& record, const std::uint16_t* values) {
  std::memcpy(record.registers, values, sizeof(record.registers));
}
void Fill(OddRecord& record, const std::uint16_t* values) {
  record.low_byte = static_cast<std::uint8_t>(values[0] & 0xFFU);
}

template <typename Record, int Registers, int DataId>
class SmallDevice final : public UniDataDevice<Record, SMDSocketDevice, DataId> {
 public:
  explicit SmallDevice(const char* type) { this->device_type_ = type; }

  int process_data(int /*handle*/, unsigned char* /*data*/, int /*length*/) override { return 1; }

  int RefreshStatus() override {
    std::uint16_t values[Registers] = {};
    if (!Read(values)) return 0;
    this->data_.data_id = this->data_id_;
    Fill(this->data_, values);
    this->RoundDone();
    return 1;
  }

 private:
  bool Read(std::uint16_t* values) const {
    const std::unique_ptr<modbus_t, void (*)(modbus_t*)> context(
        modbus_new_tcp(this->ip_address_.c_str(), this->port_), &modbus_free);
    if (!context) return false;
    modbus_set_slave(context.get(), 1);
    modbus_set_response_timeout(context.get(), 1, 0);
    if (modbus_connect(context.get()) != 0) return false;
    const bool read = modbus_read_registers(context.get(), 0, Registers, values) == Registers;
    modbus_close(context.get());
    return read;
  }
};

template <typename Record, int Registers, int DataId>
class SmallProvider final : public SMDSocketDeviceProvider {
 public:
  explicit SmallProvider(const char* type) : type_(type) {}
  VDeviceInterface* create() const override {
    return new SmallDevice<Record, Registers, DataId>(type_);
  }

 private:
  const char* type_;
};

}  // namespace

std::vector<std::shared_ptr<Provider>> get_providers() {
  return {std::make_shared<SmallProvider<SmallRecord<10>, 10, 7001>>("small_ten"),
          std::make_shared<SmallProvider<SmallRecord<3>, 3, 7002>>("small_three"),
          std::make_shared<SmallProvider<OddRecord, 1, 7003>>("odd_byte")};
}
