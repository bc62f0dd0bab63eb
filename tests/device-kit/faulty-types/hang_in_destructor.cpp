// Never returns from its destructor.
#include "tests/device-kit/faulty-types/faulty_type.h"

class hang_in_destructor : public FaultyDevice {
 public:
  hang_in_destructor() = default;
  hang_in_destructor(const hang_in_destructor&) = delete;
  hang_in_destructor& operator=(const hang_in_destructor&) = delete;
  ~hang_in_destructor() override { HangForever("the destructor"); }
};

MELTRIX_FAULTY_PLUGIN(hang_in_destructor)
