#pragma once

// A device type's values against the simulator: its default register map,
// read from the type's folder as a host reads it from its working
// directory, fills the values its checks read. A mode-5 threshold on each
// value of the map fires and clears; in mode 1 each [AI] signal of the
// type's signal file reaches the host's threshold check and report-on-change
// with its value. A type that gives no default map is run with the map its
// kit names as `kValuesMap` (a path from the type's folder), which every
// configuration of the suite names as a unit's would; without either it is
// skipped, saying so.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

#include <json/value.h>

#include "modbus-device/device_values.h"
#include "tests/device-kit/kit_device.h"
#include "tests/support/recording_observer.h"
#include "tools/field-unit-server/field_unit_server.h"
#include "unidata/check_id.h"
#include "values/decode.h"
#include "values/register_map.h"

namespace devicekit {

// The working directory of a host that runs the type from its own folder
// (where its ini/ lies), for the test's lifetime.
class TypeFolder {
 public:
  TypeFolder() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(MELTRIX_KIT_TYPE_DIR);
  }
  ~TypeFolder() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }
  TypeFolder(const TypeFolder&) = delete;
  TypeFolder& operator=(const TypeFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

// The map a kit names for a type that gives no default one; nullptr when
// it names none.
template <typename Kit, typename = void>
struct KitValuesMap {
  static constexpr const char* kPath = nullptr;
};
template <typename Kit>
struct KitValuesMap<Kit, std::void_t<decltype(Kit::kValuesMap)>> {
  static constexpr const char* kPath = Kit::kValuesMap;
};

template <typename Kit>
class ValuesDevice : public Device<Kit> {
 public:
  using Device<Kit>::ai_signal_map_;
};

template <typename Kit>
class ValuesKit : public ::testing::Test {
 public:
  using TypeTraits = typename Device<Kit>::Traits;

  static constexpr const char* kDefaultMap = modbusdevice::DefaultRegisterMap<TypeTraits>::kPath;
  // The map the device reads: the type's default, else the kit's.
  static constexpr const char* kMap =
      kDefaultMap != nullptr ? kDefaultMap : KitValuesMap<Kit>::kPath;

  // The map, loaded against the type's registers as the device loads it.
  values::RegisterMap Map() {
    if (kMap == nullptr) return {};
    const auto loaded = values::LoadRegisterMap(kMap, TypeTraits::kRegisterCount);
    EXPECT_TRUE(loaded.ok) << loaded.error;
    return loaded.map;
  }

 protected:
  static Json::Value Config(std::uint16_t port, int mode) {
    Json::Value config = Device<Kit>::Config(port);
    config["appSetting"]["b_mode"] = mode;
    if (kDefaultMap == nullptr && kMap != nullptr) {
      config["appSetting"][modbusdevice::kRegisterMapKey] = kMap;
    }
    return config;
  }

  TypeFolder folder_;
};
TYPED_TEST_SUITE_P(ValuesKit);

// Two register images of one value that decode differently: zero, and
// 0x4000 in each of its registers (a positive raw value of every type).
struct Images {
  std::uint16_t low;
  std::uint16_t high;
};
constexpr Images kImages{0x0000, 0x4000};

inline double DecodeImage(const values::MappedValue& value, std::uint16_t word) {
  return values::Decode(value, [word](int) { return word; });
}

inline std::string Text(double number) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", number);
  return text;
}

TYPED_TEST_P(ValuesKit, AThresholdOnEachValueOfTheDefaultMapFiresAndClears) {
  using Kit = TypeParam;
  using Traits = typename TestFixture::TypeTraits;
  if (TestFixture::kMap == nullptr) {
    GTEST_SKIP() << Traits::kTypeName
                 << " gives no default register map and its kit names none: its checks get "
                    "values only from a map its configuration names";
  }
  const values::RegisterMap map = this->Map();
  ASSERT_FALSE(map.values.empty());
  fieldunitserver::FieldUnitServer server(ServerOptions<Kit>());
  for (const values::MappedValue& value : map.values) {
    SCOPED_TRACE(value.name);
    // The alarm is raised by whichever image decodes higher.
    const double a = DecodeImage(value, kImages.low);
    const double b = DecodeImage(value, kImages.high);
    ASSERT_NE(a, b);
    const std::uint16_t raise = a < b ? kImages.high : kImages.low;
    const std::uint16_t clear = a < b ? kImages.low : kImages.high;
    const std::string middle = Text((a + b) / 2);

    Json::Value config = this->Config(server.port(), 5);
    Json::Value& entry = config["thresholdSetting"]["1"];
    entry["ID"] = "900";
    entry["SignalName"] = value.name;
    entry["UpValue"] = middle;
    entry["UpReconverValue"] = middle;
    entry["UpAlarmLevel"] = "1";
    Device<Kit> device;
    device.Connect(server.port());
    device.InitSetting(config);

    testsupport::RecordingObserver host;
    std::vector<bool> states;
    for (const std::uint16_t image : {clear, raise, raise, clear}) {
      for (int n = 0; n < values::RegisterWidth(value.type); ++n) {
        server.SetRegister(value.first_register + n, image);
      }
      host.Clear();
      device.RefreshStatus();
      const auto checks = host.Named("CheckThresholdBool");
      ASSERT_EQ(checks.size(), 1U) << "one check of the value a round";
      EXPECT_EQ(checks[0].args["key"].asString(), value.name);
      EXPECT_EQ(checks[0].args["alarm_id"].asString(), "900001");
      states.push_back(checks[0].args["active"].asBool());
    }
    EXPECT_EQ(states, (std::vector<bool>{false, true, true, false}));
  }
}

TYPED_TEST_P(ValuesKit, EachAiSignalReachesTheChecksWithItsValue) {
  using Kit = TypeParam;
  using Traits = typename TestFixture::TypeTraits;
  if (TestFixture::kMap == nullptr) {
    GTEST_SKIP() << Traits::kTypeName
                 << " gives no default register map and its kit names none: its [AI] signals "
                    "get values only from a map its configuration names";
  }
  const values::RegisterMap map = this->Map();
  fieldunitserver::FieldUnitServer server(ServerOptions<Kit>());
  ValuesDevice<Kit> device;
  device.Connect(server.port());
  device.InitSetting(this->Config(server.port(), 1));
  ASSERT_FALSE(device.ai_signal_map_.empty()) << "the type's signal file has no [AI] signal";
  for (const auto& [key, signal] : device.ai_signal_map_) {
    SMDVDevice::BAOSetting any_change;
    any_change.delta_enabled = true;
    any_change.delta = 0.0F;
    any_change.last_value = -1e30F;
    device.bao_setting_map_[signal.first] = any_change;
  }

  testsupport::RecordingObserver host;
  device.RefreshStatus();
  const auto checks = host.Named("CheckThreshold");
  const auto reports = host.Named("CheckAOReport");
  for (const auto& [key, signal] : device.ai_signal_map_) {
    SCOPED_TRACE(key);
    const values::MappedValue* value = nullptr;
    for (const auto& candidate : map.values) {
      if (candidate.name == key) value = &candidate;
    }
    ASSERT_NE(value, nullptr) << "the default map does not name the signal";
    const float expected = static_cast<float>(
        values::Decode(*value, [](int n) { return fieldunitserver::PatternRegister(n); }));
    std::size_t checked = 0;
    for (const HostCall& call : checks) {
      if (call.args["id"].asString() != unidata::CheckId(signal.first)) continue;
      ++checked;
      EXPECT_EQ(call.args["name"].asString(), signal.second);
      EXPECT_EQ(call.args["value"].asFloat(), expected);
    }
    EXPECT_EQ(checked, 1U);
    std::size_t reported = 0;
    for (const HostCall& call : reports) {
      if (call.args["signal_id"].asString() != signal.first) continue;
      ++reported;
      EXPECT_EQ(call.args["value"].asFloat(), expected);
    }
    EXPECT_EQ(reported, 1U);
  }
}

REGISTER_TYPED_TEST_SUITE_P(ValuesKit, AThresholdOnEachValueOfTheDefaultMapFiresAndClears,
                            EachAiSignalReachesTheChecksWithItsValue);

}  // namespace devicekit
