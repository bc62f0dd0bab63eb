// Never returns from its destructor.
#include "tests/device-kit/faulty-types/faulty_type.h"

// The hang starts before the FaultyDevice destructor gets its turn, so whatever the base would
// release there stays held.
class HangInDestructor : public FaultyDevice {
 public:
  HangInDestructor() = default;
  HangInDestructor(const HangInDestructor&) = delete;
  HangInDestructor& operator=(const HangInDestructor&) = delete;
  ~HangInDestructor() override { HangForever("the destructor"); }
};

MELTRIX_FAULTY_PLUGIN(HangInDestructor)
