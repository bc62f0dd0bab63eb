// The runner reads the data id a device type publishes under from the
// device object's type, and refuses a configuration that gives another.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "example-meter/example_meter.h"
#include "host/smd_socket_device.h"
#include "plugin/meltrix7c_1.h"
#include "tools/host-runner/published_data_id.h"
#include "unidata/uni_data_device.h"

namespace {

using runner::PublishedDataId;

// Built on the template, with a negative id and a derived class between.
class NegativeIdDevice : public UniDataDevice<meltrix7c_1_Data_t, SMDSocketDevice, -12> {
 public:
  int process_data(int, unsigned char*, int) override { return 1; }
};
class DerivedMeter final : public example_meter {};

// A device type of its own, on no template.
class PlainDevice final : public SMDSocketDevice {
 public:
  using SMDSocketDevice::LoadFromCache;
  int LoadFromCache(const unsigned char*, int) override { return 0; }
  void RoundDone() override {}
  int DeviceIoControl(int, const void*, int, void*, int, int&) override { return 0; }
};

TEST(PublishedDataId, IsTheTemplatesLastArgumentWhereverItStandsInTheClasses) {
  const meltrix7c_1 meltrix;
  const DerivedMeter meter;
  const NegativeIdDevice negative;
  const PlainDevice plain;
  EXPECT_EQ(PublishedDataId(meltrix), std::optional<std::int64_t>(5156));
  EXPECT_EQ(PublishedDataId(meter), std::optional<std::int64_t>(7001));
  EXPECT_EQ(PublishedDataId(negative), std::optional<std::int64_t>(-12));
  EXPECT_EQ(PublishedDataId(plain), std::nullopt);
}

}  // namespace
