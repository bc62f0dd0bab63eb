// A device's map replaced while its rounds complete on another thread:
// the values are those of one whole map, the old or the new, never a mix
// of both, and nothing races (the ThreadSanitizer build runs it too).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>

#include <json/value.h>

#include "example-meter/example_meter.h"
#include "tests/support/recording_observer.h"
#include "tests/support/temp_dir.h"
#include "tools/field-unit-server/field_unit_server.h"

namespace {

class Meter : public ExampleMeter {
 public:
  using ExampleMeter::signal_values_;
  using ExampleMeter::values_mutex_;
};

TEST(ValuesReload, AMapReplacedDuringRoundsIsNeverHalfUsed) {
  const testsupport::TempDir dir;
  const std::string first =
      dir.Write("first.ini", "[a]\nregister = 2\ntype = u16\n[b]\nregister = 3\ntype = u16\n")
          .string();
  const std::string second = dir.Write("second.ini", "[c]\nregister = 4\ntype = u16\n").string();
  fieldunitserver::Options options;
  options.register_count = 16;
  options.log_requests = false;
  fieldunitserver::FieldUnitServer server(options);
  testsupport::RecordingObserver host;  // no output of the host calls
  Meter meter;
  Json::Value config(Json::objectValue);
  config["data_id"] = 7001;
  config["ip"] = "127.0.0.1";
  config["port"] = server.port();
  config["appSetting"]["b_mode"] = 5;
  meter.Init({}, 0, config);

  // One after the other: the values of the new map only.
  const auto members = [&meter] {
    const std::lock_guard<std::mutex> lock(meter.values_mutex_);
    const Json::Value& values = meter.signal_values_;
    return values.isObject() ? values.getMemberNames() : Json::Value::Members();
  };
  for (const auto& [map, names] : {std::make_pair(first, Json::Value::Members{"a", "b"}),
                                   std::make_pair(second, Json::Value::Members{"c"}),
                                   std::make_pair(std::string(), Json::Value::Members{}),
                                   std::make_pair(first, Json::Value::Members{"a", "b"})}) {
    config["appSetting"]["register_map"] = map;
    meter.InitSetting(config);
    meter.RefreshStatus();
    EXPECT_EQ(members(), names) << map;
  }

  // While rounds complete on another thread.
  constexpr int kRounds = 200;
  std::atomic<int> rounds{0};
  std::thread poller([&] {
    for (int i = 0; i < kRounds; ++i) {
      meter.RefreshStatus();
      rounds.fetch_add(1);
    }
  });
  for (int i = 0; i < 100 && rounds.load() < kRounds; ++i) {
    config["appSetting"]["register_map"] = i % 3 == 0 ? "" : i % 3 == 1 ? first : second;
    meter.InitSetting(config);
    const std::lock_guard<std::mutex> lock(meter.values_mutex_);
    // The values of one map at a time: none, a and b together, or c alone.
    const Json::Value& values = meter.signal_values_;
    const auto names = values.isObject() ? values.getMemberNames() : Json::Value::Members();
    EXPECT_TRUE(names.empty() || names == (Json::Value::Members{"a", "b"}) ||
                names == (Json::Value::Members{"c"}))
        << values.toStyledString();
  }
  poller.join();
  const std::lock_guard<std::mutex> lock(meter.values_mutex_);
  if (meter.signal_values_.isMember("c")) {
    EXPECT_EQ(meter.signal_values_["c"].asInt(), fieldunitserver::PatternRegister(4));
  }
  if (meter.signal_values_.isMember("a")) {
    EXPECT_EQ(meter.signal_values_["a"].asInt(), fieldunitserver::PatternRegister(2));
  }
}

}  // namespace
