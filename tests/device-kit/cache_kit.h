/*
 * Typed tests that a device type runs by supplying its Kit: they hand byte images to a device or
 * complete a round on it, then compare what the recording observer saw. In a record the first four
 * bytes carry a data id, which decides whether a cached image is accepted, and the last seven
 * carry a time, which a load replaces. The fixture supplies a fixed clock so that this time can be
 * predicted. The configuration test builds its own devices, because the data id under test is set
 * while a device is initialised.
 */
#pragma once

// A device type's cached record (LoadFromCache) and the data id of its
// configuration against the one it publishes under.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/get_ttime.h"
#include "tests/device-kit/kit_device.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/recording_observer.h"

namespace devicekit {

// The base class depends on Kit, so the test bodies have to reach these members through this->.
template <typename Kit>
class CacheKit : public ::testing::Test {
 protected:
  using Traits = typename Device<Kit>::Traits;
  static constexpr std::uint32_t kOwnId = Traits::kDataId;

  CacheKit() {
    device_.SetTimeSource(clock_.Source());
    device_.Connect(1502);
  }
  // A record image of `length` bytes that carries `data_id`, then `fill`.
  static std::vector<unsigned char> Image(std::uint32_t data_id, unsigned char fill,
                                          std::size_t length = kRecordSize<Kit>) {
    std::vector<unsigned char> image(length, fill);
    // An image too short for an id is left as plain fill; without the check, the empty image would
    // be written past its end.
    if (length >= sizeof data_id) std::memcpy(image.data(), &data_id, sizeof data_id);
    return image;
  }
  // Returns the load's own result, 1 for restored and 0 for refused, and leaves the printed output
  // in log_, replacing that of the load before.
  int Load(const std::vector<unsigned char>& image) {
    testing::internal::CaptureStdout();
    const int result = device_.LoadFromCache(std::string(image.begin(), image.end()));
    log_ = testing::internal::GetCapturedStdout();
    return result;
  }

  // Declared before the device, so it is destroyed after the device that takes its time from it.
  testsupport::FixedClock clock_{1'766'073'725};
  Device<Kit> device_;
  testsupport::RecordingObserver host_;
  std::string log_;
};
TYPED_TEST_SUITE_P(CacheKit);

TYPED_TEST_P(CacheKit, OnlyAWholeRecordOfTheDevicesOwnDataIdIsRestored) {
  using Kit = TypeParam;
  const std::size_t size = kRecordSize<Kit>;
  const struct {
    const char* name;
    std::uint32_t data_id;
    std::size_t length;
    bool restored;
  } cases[] = {
      {"whole, own id", this->kOwnId, size, true},
      {"one byte short", this->kOwnId, size - 1, false},
      {"one byte over", this->kOwnId, size + 1, false},
      {"empty", this->kOwnId, 0, false},
      {"another data id", this->kOwnId + 1, size, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one device and observer, so calls from an earlier case must not be counted
    // again.
    this->host_.Clear();
    EXPECT_EQ(this->Load(this->Image(c.data_id, 0x3C, c.length)), c.restored ? 1 : 0);
    EXPECT_EQ(this->host_.Count("SendSP"), c.restored ? 1U : 0U);
    EXPECT_EQ(this->host_.Count("SaveDeviceHistory"), c.restored ? 1U : 0U);
    // Only a foreign id in an image of the right length is reported as "not restored"; an image of
    // the wrong length is refused without that text.
    EXPECT_EQ(this->log_.find("not restored") != std::string::npos, !c.restored && c.length == size)
        << this->log_;
  }
  EXPECT_EQ(this->device_.LoadFromCache(nullptr, static_cast<int>(size)), 0);
}

TYPED_TEST_P(CacheKit, ARestoredRecordIsPublishedWithTheTimeOfTheLoad) {
  const std::vector<unsigned char> image = this->Image(this->kOwnId, 0xA5);
  ASSERT_EQ(this->Load(image), 1);

  // Everything but the last seven bytes must survive the load, so the expected record is the image
  // cut by seven with the stamp of the fixed clock appended.
  std::vector<unsigned char> expected(image.begin(), image.end() - 7);
  const ttime_t stamp = get_ttime(unidata::LocalTime(this->clock_.Now()));
  expected.insert(expected.end(), stamp.begin(), stamp.end());
  const std::vector<HostCall> sent = this->host_.Named("SendSP");
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0].args["data_id"].asInt(), static_cast<int>(this->kOwnId));
  EXPECT_EQ(sent[0].bytes, expected);
  // The device's own record must carry the new time too, not just the published copy.
  EXPECT_EQ(this->device_.RecordBytes(), expected);
}

// The record carries the configured data id and is published under the
// type's: ids that differ are a sound configuration, so the device loads it
// without a word about the ids.
TYPED_TEST_P(CacheKit, AConfiguredDataIdOtherThanTheTypesIsKeptWithoutAWord) {
  using Kit = TypeParam;
  for (const std::uint32_t configured : {this->kOwnId, this->kOwnId + 1}) {
    SCOPED_TRACE(configured);
    Device<Kit> device;
    device.SetTimeSource(this->clock_.Source());
    Json::Value config = Device<Kit>::Config(1502, "127.0.0.1", configured);
    config["appSetting"]["b_mode"] = 0;  // no signal file to read
    device.Init({}, 0, config);
    testing::internal::CaptureStdout();
    device.InitSetting(config);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Occurrences(log, std::to_string(this->kOwnId) + " of the type"), 0U) << log;
    EXPECT_EQ(Occurrences(log, "in the configuration"), 0U) << log;

    this->host_.Clear();
    // Completes a round without polling a unit; its output is captured only to keep it out of the
    // test log.
    testing::internal::CaptureStdout();
    device.RoundDone();
    testing::internal::GetCapturedStdout();
    const std::vector<HostCall> sent = this->host_.Named("SendSP");
    ASSERT_EQ(sent.size(), 1U);
    // The two ids part here: in the second pass the call names kOwnId while the first four bytes
    // of the record hold kOwnId + 1.
    EXPECT_EQ(sent[0].args["data_id"].asUInt(), this->kOwnId);
    std::uint32_t carried = 0;
    std::memcpy(&carried, sent[0].bytes.data(), sizeof carried);
    EXPECT_EQ(carried, configured);
  }
}

// A test added to this suite must be listed here as well, since GoogleTest rejects a typed suite
// with unregistered tests.
REGISTER_TYPED_TEST_SUITE_P(CacheKit, OnlyAWholeRecordOfTheDevicesOwnDataIdIsRestored,
                            ARestoredRecordIsPublishedWithTheTimeOfTheLoad,
                            AConfiguredDataIdOtherThanTheTypesIsKeptWithoutAWord);

}  // namespace devicekit
