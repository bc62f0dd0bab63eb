// Never returns from RefreshStatus.
#include "tests/device-kit/faulty-types/faulty_type.h"

// Init is inherited unchanged; the first RefreshStatus call blocks its thread.
class HangInRefresh : public FaultyDevice {
 public:
  int RefreshStatus() override { HangForever("RefreshStatus"); }
};

MELTRIX_FAULTY_PLUGIN(HangInRefresh)
