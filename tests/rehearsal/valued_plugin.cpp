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
  // The values are set in place, round after round: the members exist
  // after the first round, so a round makes no allocation.
  void GenJsonData() override {
    if (!signal_values_.isObject()) signal_values_ = Json::Value(Json::objectValue);
    if (members_.empty()) {
      for (int n = 0; n < kRegisters; ++n) {
        members_.push_back(&signal_values_["reg_" + std::to_string(n)]);
      }
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(&data_);
    for (int n = 0; n < kRegisters; ++n) {
      const std::size_t at = sizeof data_.data_id + 2 * static_cast<std::size_t>(n);
      // Little-endian, as the record holds them on the unit.
      const unsigned value = bytes[at] | (static_cast<unsigned>(bytes[at + 1]) << 8U);
      // Only the value: assigning would swap the (empty) comments too.
      Json::Value number(value);
      members_[static_cast<std::size_t>(n)]->swapPayload(number);
    }
  }

 private:
  static constexpr int kRegisters = 182;
  // The members of signal_values_, which stays this device's own object.
  std::vector<Json::Value*> members_;
};

class ValuedProvider final : public SMDSocketDeviceProvider {
 public:
  VDeviceInterface* create() const override { return new ValuedDevice(); }
};

}  // namespace

std::vector<std::shared_ptr<Provider>> get_providers() {
  return {std::make_shared<ValuedProvider>()};
}
