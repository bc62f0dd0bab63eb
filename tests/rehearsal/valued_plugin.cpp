// A plug-in file for the rehearsal tests: meltrix7c_1 as shipped, whose
// GenJsonData hands the checks every holding register n as the value of
// signal "reg_n" (raw). The shipped device gives its checks no values, so
// only with a device like this one do they raise anything.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/provider.h"
#include "plugin/entry.h"
#include "plugin/meltrix7c_1.h"

namespace {

class ValuedDevice : public meltrix7c_1 {
 public:
  void GenJsonData() override {
    Json::Value values(Json::objectValue);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&data_);
    for (int n = 0; n < kRegisters; ++n) {
      const std::size_t at = sizeof data_.data_id + 2 * static_cast<std::size_t>(n);
      // Little-endian, as the record holds them on the unit.
      const unsigned value = bytes[at] | (static_cast<unsigned>(bytes[at + 1]) << 8U);
      values["reg_" + std::to_string(n)] = value;
    }
    signal_values_ = std::move(values);
  }

 private:
  static constexpr int kRegisters = 182;
};

class ValuedProvider final : public SMDSocketDeviceProvider {
 public:
  VDeviceInterface* create() const override { return new ValuedDevice(); }
};

}  // namespace

std::vector<std::shared_ptr<Provider>> get_providers() {
  return {std::make_shared<ValuedProvider>()};
}
