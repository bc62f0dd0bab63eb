// The host settings of the runner's configuration: each signal named by its
// key reaches the stand-in under its signal id and check id, with its units;
// what the stand-in cannot take is refused with the member that says it.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/desk_failure.h"
#include "tests/support/json_text.h"
#include "tests/support/temp_dir.h"
#include "tools/runner/host_settings.h"

namespace {

using runner::ReadHostSettings;
using testsupport::FailureText;
using testsupport::ParseJson;

// Gives each test a temporary site with a signal file and a register map, and makes it the working
// directory, because the settings are read through relative paths such as ./ini/5156.ini. Tests
// build a device's JSON with Device() and hand it to ReadHostSettings, then look at the settings,
// names and warnings returned or at the failure text.
class HostSettingsTest : public ::testing::Test {
 protected:
  HostSettingsTest() {
    // The file name carries the data id that Device() gives. Each [AI] entry maps a key to a
    // signal id and a display name.
    site_.Write("ini/5156.ini",
                "[AI]\nbattery_voltage=041800101,Battery voltage\n"
                "load_current=041800201,Load current\n[ALARM]\n");
    site_.Write("map.ini", "[battery_voltage]\nregister = 19\ntype = u16\nunit = V\n");
  }

  // The settings text is spliced in as raw JSON, so a case can pass something that is no object,
  // such as [1].
  static Json::Value Device(const std::string& host_settings, int mode = 1) {
    return ParseJson(R"({"data_id": 5156, "ip": "127.0.0.1", "port": 1502,
      "appSetting": {"b_mode": )" +
                     std::to_string(mode) + R"(, "register_map": "map.ini"},
      "host_settings": )" +
                     host_settings + "}");
  }

  testsupport::TempDir site_;
  // Declared after site_, since it is initialised from that directory's path; members are
  // destroyed in reverse order, so this one goes first.
  testsupport::ScopedWorkingDirectory in_site_{site_.path()};
};

TEST_F(HostSettingsTest, SignalsNamedByKeyReachTheStandInUnderTheirIds) {
  const runner::DeviceHostSettings read =
      ReadHostSettings(Device(R"({"battery_voltage": {"delta": 0.5, "period_minutes": 10,
                 "upper_limit": 57.6, "lower_limit": 45.6, "level": 2}})"),
                       "device 0", "meltrix7c_1");
  // load_current has no settings, so it adds no entry here. The assertion stops the test before
  // signals[0] is read from an empty list.
  ASSERT_EQ(read.standin.signals.size(), 1U);
  const host_standin::SignalSettings& battery = read.standin.signals[0];
  EXPECT_EQ(battery.signal_id, "041800101");
  EXPECT_EQ(battery.check_id, "041600101");
  EXPECT_EQ(battery.report.delta, 0.5F);
  EXPECT_FALSE(battery.report.percent);
  EXPECT_EQ(battery.report.period_minutes, 10.0F);
  // The expected value is a float literal: 57.6 has no exact binary form, so comparing with the
  // double 57.6 would fail.
  EXPECT_EQ(battery.limits.upper, 57.6F);
  EXPECT_EQ(battery.limits.lower, 45.6F);
  EXPECT_EQ(battery.limits.level, 2);
  EXPECT_TRUE(read.warnings.empty());
  // Every signal of the file is named, with settings or without.
  EXPECT_EQ(read.names.key_by_id.at("041800101"), "battery_voltage");
  // The map takes both ids of a signal to its key: 041800101 and the check id 041600101 lead to
  // battery_voltage.
  EXPECT_EQ(read.names.key_by_id.at("041600101"), "battery_voltage");
  EXPECT_EQ(read.names.key_by_id.at("041600201"), "load_current");
  EXPECT_EQ(read.names.unit_by_key.at("battery_voltage"), "V");
}

TEST_F(HostSettingsTest, RefusesWhatTheStandInCannotTake) {
  // Each message is a fragment of the expected text. 1e39 is a valid double but exceeds the
  // largest float, about 3.4e38; "Battery voltage" is the display name in the signal file, not the
  // key.
  const struct {
    const char* settings;
    const char* message;
  } cases[] = {
      {R"([1])", "device 0: \"host_settings\" must be an object of signals"},
      {R"({"battery_voltage": 5})", "\"battery_voltage\": must be an object"},
      {R"({"battery_voltage": {"delta": 1, "deltas": 2}})",
       "\"battery_voltage\": \"deltas\" is no host setting"},
      {R"({"battery_voltage": {"delta": -1}})", "\"delta\" must be a number of at least 0"},
      {R"({"battery_voltage": {"percent": "5"}})", "\"percent\" must be a number"},
      {R"({"battery_voltage": {"upper_limit": 1e39}})", "\"upper_limit\" must be a number"},
      {R"({"battery_voltage": {"level": 1.5}})", "\"level\" must be a whole number"},
      {R"({"battery_voltage": {"upper_limit": 40, "lower_limit": 45}})",
       "\"upper_limit\" lies below \"lower_limit\""},
      {R"({"Battery voltage": {"delta": 1}})",
       "\"Battery voltage\": no signal of that key in the [AI] section of ./ini/5156.ini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    const std::string text =
        FailureText([&] { ReadHostSettings(Device(c.settings), "device 0", "meltrix7c_1"); });
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
  }
}

TEST_F(HostSettingsTest, ADeviceWithoutASignalFileOrInAnotherModeIsTold) {
  // Written out in full because Device() fixes the data id at 5156; the site has no ini/7.ini.
  const Json::Value other_id = ParseJson(
      R"({"data_id": 7, "ip": "127.0.0.1", "port": 1502,
          "host_settings": {"battery_voltage": {"delta": 1}}})");
  EXPECT_NE(FailureText([&] { ReadHostSettings(other_id, "device 1", "meltrix7c_1"); })
                .find("device 1: \"host_settings\".\"battery_voltage\": the device has no signal "
                      "file under ./ini/"),
            std::string::npos);
  // Mode 5 with valid settings is accepted with a warning, where the missing signal file above is
  // a failure.
  const runner::DeviceHostSettings mode5 = ReadHostSettings(
      Device(R"({"battery_voltage": {"delta": 1}})", 5), "device 0", "meltrix7c_1");
  ASSERT_EQ(mode5.warnings.size(), 1U);
  EXPECT_NE(mode5.warnings[0].find("serves settings mode 1 only"), std::string::npos);
}

}  // namespace
