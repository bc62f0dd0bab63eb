// meltrix7c_1 passes the device kit. Its nine reads are written out here,
// apart from the code's block table: merging or splitting a block fails.
#include "plugin/meltrix7c_1_provider.h"
#include "tests/device-kit/device_kit.h"

namespace devicekit {

struct Meltrix7c1Kit {
  using Device = meltrix7c_1;
  using Provider = meltrix7c_1Provider;
  static constexpr Read kReads[] = {{0, 86},   {86, 18}, {104, 1},  {105, 28}, {133, 1},
                                    {134, 18}, {152, 1}, {153, 28}, {181, 1}};
  // The type gives no default map: its values are the example map's, named
  // by the configuration, as on a unit (from examples/, beside ini/5156.ini).
  static constexpr const char* kValuesMap = "./register-map.ini";
};

MELTRIX_DEVICE_KIT(Meltrix7c1, Meltrix7c1Kit);

}  // namespace devicekit
