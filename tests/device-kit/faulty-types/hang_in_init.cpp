// Never returns from Init.
#include "tests/device-kit/faulty-types/faulty_type.h"

class hang_in_init : public FaultyDevice {
 public:
  int Init(std::weak_ptr<SMDController>, unsigned int, const Json::Value&) override {
    HangForever("Init");
  }
};

MELTRIX_FAULTY_PLUGIN(hang_in_init)
