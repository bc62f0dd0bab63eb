// Never returns from Init.
#include "tests/device-kit/faulty-types/faulty_type.h"

// Ignores its arguments and never reaches FaultyDevice::Init, so no configuration is applied.
class HangInInit : public FaultyDevice {
 public:
  int Init(std::weak_ptr<SMDController>, unsigned int, const Json::Value&) override {
    HangForever("Init");
  }
};

MELTRIX_FAULTY_PLUGIN(HangInInit)
