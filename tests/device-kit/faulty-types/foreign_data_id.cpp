// Puts the type's data id into the record where the configured one belongs.
#include "tests/device-kit/faulty-types/faulty_type.h"

class ForeignDataId : public FaultyDevice {
 public:
  int InitSetting(const Json::Value& config) override {
    const int result = FaultyDevice::InitSetting(config);
    data_.data_id = FaultyTraits::kDataId;
    return result;
  }
};

MELTRIX_FAULTY_PLUGIN(ForeignDataId)
