// The device object as the provider makes it: defaults, Init, cache loading.
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>

#include "host/get_ttime.h"
#include "plugin/entry.h"
#include "plugin/meltrix7c_1.h"
#include "plugin/meltrix7c_1_provider.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/recording_observer.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::FixedClock;
using testsupport::RecordingObserver;

// Opens protected members through using-declarations, so the tests can inspect the real device
// class without any change to it.
class DeviceProbe : public meltrix7c_1 {
 public:
  using meltrix7c_1::b_mode_;
  using meltrix7c_1::data_;
  using meltrix7c_1::data_id_;
  using meltrix7c_1::data_ready_;
  using meltrix7c_1::ip_address_;
  using meltrix7c_1::last_command_result_;
  using meltrix7c_1::modbus_ctx_;
  using meltrix7c_1::port_;
  using meltrix7c_1::socket_handle_;
  using meltrix7c_1::unit_id_;
  // Returns a copy of the record as raw bytes, so a result taken before a call stays valid for
  // comparison after it.
  std::vector<unsigned char> Bytes() const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&data_);
    return {bytes, bytes + sizeof(data_)};
  }
};

TEST(Device, NewObjectHasItsDefaults) {
  const DeviceProbe device;
  EXPECT_EQ(device.DeviceType(), "meltrix7c_1");
  // Vector equality also compares lengths, so this line pins the record size at 375 bytes as well
  // as its zero content.
  EXPECT_EQ(device.Bytes(), std::vector<unsigned char>(375, 0));
  EXPECT_EQ(device.b_mode_, 1);
  EXPECT_EQ(device.unit_id_, 1);
  EXPECT_EQ(device.modbus_ctx_, nullptr);
  EXPECT_EQ(device.last_command_result_, -1);
  EXPECT_FALSE(device.data_ready_);
}

// Init returns 1 even when the address or the port is refused, so a caller learns of bad settings
// only from the fields. Each field is judged by itself: the third row loses its address but keeps
// port 1502, while 70000 is above the highest port, 65535, and leaves 0.
TEST(Device, InitReportsSuccessWhateverTheBaseSays) {
  struct Case {
    const char* config;
    const char* ip;  // what the base fills in
    int port;
  };
  const Case cases[] = {
      {R"({"data_id": 5156, "ip": "127.0.0.1", "port": 1502})", "127.0.0.1", 1502},
      {R"({"data_id": 5156, "ip": "not an address", "port": 70000})", "", 0},
      // The text goes on past the NUL: not an address, though its C string is one.
      {R"({"data_id": 5156, "ip": "127.0.0.1\u0000junk", "port": 1502})", "", 1502},
      {"null", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    Json::Value config;
    ASSERT_TRUE(Json::Reader().parse(c.config, config));
    DeviceProbe device;
    // The controller pointer is empty, so Init has to get by without a controller.
    EXPECT_EQ(device.Init(std::weak_ptr<SMDController>(), 3, config), 1);
    EXPECT_EQ(device.ip_address_, c.ip);
    EXPECT_EQ(device.port_, c.port);
  }
}

TEST(Device, SocketDataAreIgnoredAndTheWrappersUseTheDeviceHandle) {
  DeviceProbe device;
  RecordingObserver host;
  unsigned char bytes[] = {1, 2, 3};
  EXPECT_EQ(device.process_data(7, bytes, 3), 1);
  // A null pointer with a negative length is accepted too, since the arguments are not used. The
  // check after it shows that the record stays zero.
  EXPECT_EQ(device.process_data(-1, nullptr, -5), 1);
  EXPECT_EQ(device.Bytes(), std::vector<unsigned char>(375, 0));
  // The value differs from the handles passed to process_data above, so a 42 in the recorded calls
  // can only come from this member.
  device.socket_handle_ = 42;
  device.SendSocketData(bytes, 3);
  device.SendSocketData(std::vector<boost::asio::const_buffer>{boost::asio::buffer(bytes)});
  const std::vector<HostCall> sent = host.Named("SendSocketData");
  ASSERT_EQ(sent.size(), 2U);
  for (const HostCall& call : sent) {
    EXPECT_EQ(call.args["handle"].asInt(), 42);
    EXPECT_EQ(call.args["length"].asUInt(), 3U);
  }
}

// The age counts in whole seconds and is stale above 60. An age of 60.999999 s is cut to 60 and
// still fresh, and 61 s is the first stale one. A negative age, after the clock was set back,
// counts as fresh.
TEST(DataTimeout, FreshUpToSixtySecondsAndAFractionStaleAfter) {
  using boost::posix_time::microseconds;
  using boost::posix_time::seconds;
  const boost::posix_time::ptime last = unidata::LocalTime(1'766'073'725);
  const struct {
    boost::posix_time::time_duration age;
    bool stale;
  } cases[] = {
      {seconds(0), false},
      {seconds(60), false},
      {microseconds(60'999'999), false},
      {microseconds(61'000'000), true},
      {seconds(3600), true},
      {seconds(-30), false},  // clock set back
  };
  for (const auto& c : cases)
    EXPECT_EQ(unidata::IsStale(last + c.age, last), c.stale) << c.age.total_microseconds();
  // A default ptime is not a date at all. Data that never had an update time must count as stale
  // and not slip through the comparison.
  EXPECT_TRUE(unidata::IsStale(last, boost::posix_time::ptime()));
}

// What the host holds: the object that the provider's create() returned,
// initialised through the host device class.
std::unique_ptr<VDeviceInterface> HostHeldDevice() {
  // create() hands over a raw pointer that the caller owns. The temporary vector of providers is
  // gone after this statement, so the device has to work without holding on to it.
  std::unique_ptr<VDeviceInterface> device(get_providers()[0]->create());
  Json::Value config;
  // A fatal assertion returns void and cannot be used in a function that returns a value, hence
  // the non-fatal form.
  EXPECT_TRUE(
      Json::Reader().parse(R"({"data_id": 5156, "ip": "127.0.0.1", "port": 1502})", config));
  // The cast to a reference throws on a wrong type, so a failure shows here and not as a null
  // pointer later.
  dynamic_cast<SMDVDevice&>(*device).Init(std::weak_ptr<SMDController>(), 0, config);
  return device;
}

TEST(Device, TheHostRegistersItAloneWithoutChildDevices) {
  const std::unique_ptr<VDeviceInterface> device = HostHeldDevice();
  auto* const host_device = dynamic_cast<SMDVDevice*>(device.get());
  ASSERT_NE(host_device, nullptr);
  // Index 0 is included because a device might offer itself as its own first child, which would
  // differ from the empty list below.
  for (const unsigned int index : {0U, 1U, 1000U})
    EXPECT_EQ(host_device->GetChildVDevice(index), nullptr);
  EXPECT_TRUE(host_device->GetAllChildVDevices().empty());
}

TEST(Device, ValueQueriesThroughTheHostInterfaceGetTheDevicesOwnAnswer) {
  const std::unique_ptr<VDeviceInterface> device = HostHeldDevice();
  FixedClock clock{1'766'073'725};
  // The clock is fixed before the load, so the load and any later freshness check see the same
  // second.
  dynamic_cast<meltrix7c_1&>(*device).SetTimeSource(clock.Source());
  std::vector<unsigned char> record(375, 0);
  const std::uint32_t own_id = 5156;  // a record this device saved
  // The record has to start with the device's own id, otherwise the load is refused and the query
  // would meet a device without data.
  std::memcpy(record.data(), &own_id, sizeof own_id);
  testing::internal::CaptureStdout();
  ASSERT_EQ(device->LoadFromCache(record.data(), 375), 1);
  testing::internal::GetCapturedStdout();

  // With fresh data the interface's default would still answer "not ready".
  const VDeviceInterface& host_view = *device;
  // EXPECT_THROW looks only at the type. The inner handler therefore compares the message, which
  // says that the variable is not supported, and throws again so that the outer check still sees
  // the exception.
  EXPECT_THROW(
      {
        try {
          host_view.Get_Value(0, "any");
        } catch (const std::out_of_range& error) {
          EXPECT_STREQ(error.what(), "不支持变量");
          throw;
        }
      },
      std::out_of_range);
}

// Gives each cache test a new device with a known data id and a clock that stands still, so the
// time stamp of a load can be predicted to the byte.
class CacheTest : public ::testing::Test {
 protected:
  CacheTest() {
    device.SetTimeSource(clock.Source());
    // The id is set directly because these tests skip Init. LoadFromCache compares the id in the
    // record with it.
    device.data_id_ = kDeviceDataId;
  }
  static constexpr std::uint32_t kDeviceDataId = 5156;
  // A record as this device saved it: its data id, then `fill`.
  static std::vector<unsigned char> SavedRecord(std::uint32_t data_id, unsigned char fill) {
    std::vector<unsigned char> image(375, fill);
    // The id takes the first four bytes in the machine's own byte order, as the device itself
    // would store it.
    std::memcpy(image.data(), &data_id, sizeof data_id);
    return image;
  }
  // Declared before the device and so destroyed after it: the time source handed to the device
  // stays usable for as long as the device exists.
  FixedClock clock{1'766'073'725};
  DeviceProbe device;
  RecordingObserver host;
};

TEST_F(CacheTest, OnlyAWholeRecordIsAccepted) {
  // The lengths are the empty input and the two neighbours of 375, so a check that is off by one
  // fails on one side.
  for (const int length : {0, 374, 376}) {
    // The extra byte keeps data() from being null at length 0, so that row tests the length and
    // not the pointer. The string form below drops the byte again to have the same length.
    const std::vector<unsigned char> image(static_cast<std::size_t>(length) + 1, 0xAB);
    VDeviceInterface& as_host_sees_it = device;
    EXPECT_EQ(as_host_sees_it.LoadFromCache(image.data(), length), 0) << length;
    EXPECT_EQ(as_host_sees_it.LoadFromCache(std::string(image.begin(), image.end() - 1)), 0);
  }
  EXPECT_EQ(device.LoadFromCache(nullptr, 375), 0);
  // A refused load must leave no trace: no bytes copied, the device not marked ready and nothing
  // sent to the host.
  EXPECT_EQ(device.Bytes(), std::vector<unsigned char>(375, 0));
  EXPECT_FALSE(device.data_ready_);
  EXPECT_TRUE(host.Calls().empty());
}

// Bytes 0 to 367 come from the cache unchanged, and the last 7 are replaced by the time of the
// load, 368 + 7 = 375. The published record is thus as new as the load and not as old as the saved
// one.
TEST_F(CacheTest, AWholeRecordIsPublishedWithTheTimeOfTheLoad) {
  std::vector<unsigned char> image = SavedRecord(kDeviceDataId, 0);
  // Neighbouring bytes differ, so a shifted or shortened copy is noticed: byte 4 holds 251, byte
  // 255 holds 0, and byte 256 wraps round to 255. Starting at 4 leaves the id intact.
  for (std::size_t i = 4; i < image.size(); ++i) image[i] = static_cast<unsigned char>(255 - i);
  std::vector<unsigned char> expected(image.begin(), image.begin() + 368);
  const ttime_t stamp = get_ttime(unidata::LocalTime(clock.Now()));
  expected.insert(expected.end(), stamp.begin(), stamp.end());

  // Both overloads must behave alike. The device is reused, so the second pass also shows that a
  // load over existing data works; the observer is cleared to keep the counts per pass.
  for (const bool as_string : {false, true}) {
    SCOPED_TRACE(as_string ? "string form" : "byte-block form");
    host.Clear();
    testing::internal::CaptureStdout();
    VDeviceInterface& as_host_sees_it = device;
    const int result = as_string
                           ? as_host_sees_it.LoadFromCache(std::string(image.begin(), image.end()))
                           : as_host_sees_it.LoadFromCache(image.data(), 375);
    // The same line is printed when a polled round completes. Together with the SendSP and
    // SaveDeviceHistory calls below it shows that a load is published in the way a round is.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "rvSize is 0\n");
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(device.data_ready_);
    const std::vector<HostCall> sent = host.Named("SendSP");
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].args["data_id"].asInt(), 5156);
    EXPECT_EQ(sent[0].bytes, expected);
    EXPECT_EQ(device.Bytes(), expected);
    EXPECT_EQ(host.Count("SaveDeviceHistory"), 1U);
  }
}

// Whatever the order of the cache and the settings, nothing is published
// under the device's data id that carries another one.
TEST_F(CacheTest, ARecordOfAnotherDataIdIsNotRestored) {
  struct Case {
    const char* name;
    std::uint32_t cached_id;
    bool settings_first;  // InitSetting before LoadFromCache
    int loaded;
  };
  const Case cases[] = {
      {"own id, settings first", kDeviceDataId, true, 1},
      {"own id, cache first", kDeviceDataId, false, 1},
      {"other id, settings first", 42, true, 0},
      {"other id, cache first", 42, false, 0},
      {"zero id", 0, false, 0},
  };
  // Declared before the change of working directory and so destroyed after it, which means the
  // directory is no longer the current one when it is removed.
  testsupport::TempDir dir;  // no signal file: the loader only logs that
  const testsupport::ScopedWorkingDirectory in_dir(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceProbe fresh;
    fresh.SetTimeSource(clock.Source());
    Json::Value config;
    ASSERT_TRUE(
        Json::Reader().parse(R"({"data_id": 5156, "ip": "127.0.0.1", "port": 1502})", config));
    // Init supplies data id 5156 before anything else happens, so even the cache-first rows have
    // an id to compare the record with.
    fresh.Init({}, 0, config);
    const std::vector<unsigned char> image = SavedRecord(c.cached_id, 0x3C);
    host.Clear();
    testing::internal::CaptureStdout();
    if (c.settings_first) fresh.InitSetting(config);
    EXPECT_EQ(fresh.LoadFromCache(image.data(), 375), c.loaded);
    if (!c.settings_first) fresh.InitSetting(config);
    // This round publishes in every case. An accepted load has already sent once, which makes two
    // calls; after a refused one this is the only call.
    fresh.RoundDone();  // a record completed by a later poll
    const std::string log = testing::internal::GetCapturedStdout();

    const std::vector<HostCall> sent = host.Named("SendSP");
    ASSERT_EQ(sent.size(), c.loaded ? 2U : 1U);
    for (const HostCall& call : sent) {
      std::uint32_t published_id = 0;
      std::memcpy(&published_id, call.bytes.data(), sizeof published_id);
      // The id is right even when nothing was restored, so it is filled in by the device and does
      // not depend on a cached record.
      EXPECT_EQ(published_id, kDeviceDataId);
    }
    // Restored registers only from the device's own record.
    EXPECT_EQ(sent.front().bytes[100], c.loaded ? 0x3C : 0);
    // The log must mention the refusal exactly when the load returned 0, so an accepted record
    // must not produce the message either.
    EXPECT_EQ(log.find("not restored") != std::string::npos, c.loaded == 0) << log;
  }
}

TEST(Provider, OneFreshProviderPerCall) {
  auto first = get_providers();
  auto second = get_providers();
  ASSERT_EQ(first.size(), 1U);
  ASSERT_EQ(second.size(), 1U);
  ASSERT_NE(first[0], nullptr);
  // typeid on a reference to a polymorphic class gives the type of the object itself, not that of
  // the declared base.
  const Provider& made = *first[0];
  EXPECT_EQ(typeid(made), typeid(meltrix7c_1Provider));
  EXPECT_NE(first[0].get(), second[0].get());
  // A weak pointer watches the second provider without keeping it alive. If both calls shared
  // ownership through the first vector, clearing that vector could end it.
  const std::weak_ptr<Provider> kept = second[0];
  first.clear();
  EXPECT_FALSE(kept.expired());
}

// Each object goes into its own unique_ptr, so a create() that returned one shared device would be
// caught by the address check before it was deleted twice in a live host.
TEST(Provider, EveryCreateMakesANewIndependentDevice) {
  const auto providers = get_providers();
  std::unique_ptr<VDeviceInterface> a(providers[0]->create());
  std::unique_ptr<VDeviceInterface> b(providers[0]->create());
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(a->DeviceType(), "meltrix7c_1");
  EXPECT_EQ(b->DeviceType(), "meltrix7c_1");
  EXPECT_NE(dynamic_cast<meltrix7c_1*>(a.get()), nullptr);
}

}  // namespace
