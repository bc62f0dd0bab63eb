// example_meter passes the device kit; its reads written out by hand.
#include "example-meter/example_meter.h"
#include "tests/device-kit/device_kit.h"

namespace devicekit {

struct ExampleMeterKit {
  using Device = ExampleMeter;
  using Provider = ExampleMeterProvider;
  static constexpr Read kReads[] = {{0, 10}, {10, 6}};
};

MELTRIX_DEVICE_KIT(ExampleMeter, ExampleMeterKit);

}  // namespace devicekit
