// Never returns from RefreshStatus.
#include "tests/device-kit/faulty-types/faulty_type.h"

class hang_in_refresh : public FaultyDevice {
 public:
  int RefreshStatus() override { HangForever("RefreshStatus"); }
};

MELTRIX_FAULTY_PLUGIN(hang_in_refresh)
