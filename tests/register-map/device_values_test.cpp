// A device's values from its register map: which map a configuration
// gives it, and the values a record fills in whatever the value object
// held before.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include <json/value.h>

#include "modbus-device/device_values.h"
#include "modbus-device/register_block.h"
#include "tests/support/json_text.h"
#include "tests/support/temp_dir.h"

namespace {

using modbusdevice::DeviceValues;

// A record of 8 registers in native byte order, as the poll stores them.
class Record {
 public:
  Record& Set(int n, std::uint16_t value) {
    std::memcpy(bytes_.data() + modbusdevice::RegisterOffset(n), &value, sizeof value);
    return *this;
  }
  const unsigned char* data() const { return bytes_.data(); }

 private:
  std::array<unsigned char, modbusdevice::RecordSize(8)> bytes_{};
};

Json::Value Config(const Json::Value& map) {
  Json::Value config(Json::objectValue);
  if (!map.isNull()) config["appSetting"]["register_map"] = map;
  return config;
}

TEST(DeviceValues, TheConfigurationNamesTheMapElseTheTypeDoes) {
  const testsupport::TempDir dir;
  const std::string own = dir.Write("own.ini", "[own]\nregister = 1\ntype = u16\n").string();
  const std::string type = dir.Write("type.ini", "[type]\nregister = 2\ntype = u16\n").string();
  struct Case {
    const char* what;
    Json::Value map;           // "appSetting"."register_map"; null: absent
    const char* default_path;  // the type's
    const char* named;         // the value the device then has; nullptr: no map
  };
  for (const Case& c : {
           Case{"configured", Json::Value(own), type.c_str(), "own"},
           Case{"configured, no default", Json::Value(own), nullptr, "own"},
           Case{"the type's", Json::Value(), type.c_str(), "type"},
           Case{"not a text: the type's", Json::Value(5), type.c_str(), "type"},
           Case{"empty: none, not even the type's", Json::Value(""), type.c_str(), nullptr},
           Case{"none at all", Json::Value(), nullptr, nullptr},
       }) {
    SCOPED_TRACE(c.what);
    DeviceValues values;
    values.Load(Config(c.map), c.default_path, 8, "type 127.0.0.1:502: ");
    EXPECT_EQ(values.HasMap(), c.named != nullptr);
    EXPECT_TRUE(c.named == nullptr || values.Names(c.named));
  }
  // A configuration that is no object names nothing and throws nothing.
  DeviceValues values;
  values.Load(Json::Value("text"), type.c_str(), 8, "type 127.0.0.1:502: ");
  EXPECT_TRUE(values.Names("type"));
}

// Members that are no map value stay as they were; each map value is set,
// whether it was a member, of another kind, or absent; a NaN is null.
TEST(DeviceValues, ARecordFillsEachValueWhateverTheObjectHeld) {
  const testsupport::TempDir dir;
  const std::string map = dir.Write("map.ini",
                                    "[d]\nregister = 0\ntype = u16\nscale = 0.5\n"
                                    "[b]\nregister = 1\ntype = i16\n"
                                    "[nan]\nregister = 2\ntype = f32\nwords = high-first\n"
                                    "[a]\nregister = 4\ntype = u32\nwords = low-first\n")
                              .string();
  DeviceValues values;
  values.Load(Config(Json::Value(map)), nullptr, 8, "type 127.0.0.1:502: ");
  ASSERT_TRUE(values.HasMap());
  Record record;
  record.Set(0, 7).Set(1, 0xFFFE).Set(2, 0x7FC0).Set(3, 0).Set(4, 2).Set(5, 1);

  for (const char* before : {"null", "{}", R"({"c": 1})", R"({"a": null, "e": "x", "nan": 3})",
                             R"({"b": "text", "d": [1], "zz": true})", R"({"0": 1, "A": 2})"}) {
    SCOPED_TRACE(before);
    Json::Value object = testsupport::ParseJson(before);
    const Json::Value was = object;
    for (int round = 0; round < 2; ++round) {
      values.Fill(record.data(), object);
      EXPECT_EQ(object["d"], 3.5);
      EXPECT_EQ(object["b"], -2.0);
      EXPECT_EQ(object["a"], 65538.0);
      EXPECT_TRUE(object.isMember("nan"));
      EXPECT_TRUE(object["nan"].isNull());
    }
    if (was.isObject()) {
      for (const std::string& name : was.getMemberNames()) {
        if (name == "a" || name == "b" || name == "d" || name == "nan") continue;
        EXPECT_EQ(object[name], was[name]) << name;
      }
    }
    EXPECT_EQ(object.size(), 4U + (was.isObject() ? was.size() : 0U) -
                                 (was.isMember("a") + was.isMember("b") + was.isMember("d") +
                                  was.isMember("nan")));
  }
}

}  // namespace
