// The checks see the unit's values on the desk: the runner drives each
// device type with a register map against the simulator, and the alarms
// of the shipped examples are raised and cleared on its terminal; a map
// that is missing, broken or too large for the type gives one line and a
// device that polls on without values.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <json/value.h>

#include "tests/support/child_process.h"
#include "tests/support/json_text.h"
#include "tests/support/temp_dir.h"
#include "tools/field-unit-server/field_unit_server.h"

namespace {

namespace fs = std::filesystem;

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

class ValuesOnTheDesk : public ::testing::Test {
 protected:
  struct Run {
    int status = -1000;
    std::string out;
    std::string err;
  };

  // The runner with `plugin` and `config` against `server`, from the
  // working directory.
  Run Host(const std::string& plugin, const std::string& config,
           const fieldunitserver::FieldUnitServer& server, const std::string& rounds,
           const std::string& interval_ms) {
    testsupport::ChildProcess host(
        {MELTRIX_HOST_PATH, "--plugin", plugin, "--config", config, "--unit",
         "127.0.0.1:" + std::to_string(server.port()), "--workdir", dir_.path().string(),
         "--rounds", rounds, "--interval", interval_ms, "--events", Events().string()},
        dir_.path() / "host.out", dir_.path() / "host.err");
    const std::optional<int> status = host.Wait(std::chrono::seconds(60));
    EXPECT_TRUE(status) << "meltrix7c-host did not end by itself";
    return {status.value_or(-1000), testsupport::ReadFile(dir_.path() / "host.out"),
            testsupport::ReadFile(dir_.path() / "host.err")};
  }

  fs::path Events() const { return dir_.path() / "events.jsonl"; }

  // The events of calls named `name`, in order.
  std::vector<Json::Value> Calls(const std::string& name) const {
    std::vector<Json::Value> calls;
    std::istringstream lines(testsupport::ReadFile(Events()));
    for (std::string line; std::getline(lines, line);) {
      const Json::Value event = testsupport::ParseJson(line);
      if (event["call"] == name) calls.push_back(event);
    }
    return calls;
  }

  // The states a signal's threshold checks reported, round by round.
  std::vector<bool> States(const std::string& signal) const {
    std::vector<bool> states;
    for (const Json::Value& call : Calls("CheckThresholdBool")) {
      if (call["key"] == signal) states.push_back(call["active"].asBool());
    }
    return states;
  }

  void CopyIn(const fs::path& file, const std::string& relative) const {
    fs::create_directories((dir_.path() / relative).parent_path());
    fs::copy_file(file, dir_.path() / relative);
  }

  static fieldunitserver::Options Counting(int registers) {
    fieldunitserver::Options options;
    options.register_count = registers;
    options.changing = true;  // registers 0, 1 and the last count up every second
    options.log_requests = false;
    return options;
  }

  testsupport::TempDir dir_;
};

// Out of the box: the type's folder as the working directory holds its
// default map; the example's low threshold on the counting register is
// crossed at the first round and left two seconds later.
TEST_F(ValuesOnTheDesk, ExampleMeterRaisesAndClearsTheShippedAlarm) {
  const fs::path type_dir = MELTRIX_EXAMPLE_DIR;
  CopyIn(type_dir / "ini" / "example_meter-register-map.ini", "ini/example_meter-register-map.ini");
  fieldunitserver::FieldUnitServer server(Counting(16));
  const Run run =
      Host(MELTRIX_EXAMPLE_PLUGIN, (type_dir / "config-mode5.json").string(), server, "8", "500");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find(": register map ./ini/example_meter-register-map.ini: 5 values\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(Count(run.out, "[host] device 0: alarm 701003 raised on round_counter at 41"), 1U)
      << run.out;
  EXPECT_EQ(Count(run.out, "[host] device 0: alarm 701003 cleared on round_counter at 418\n"), 1U)
      << run.out;
  EXPECT_LT(run.out.find("raised on round_counter"), run.out.find("cleared on round_counter"));

  const std::vector<bool> counter = States("round_counter");
  ASSERT_EQ(counter.size(), 8U);
  EXPECT_TRUE(counter.front());
  EXPECT_FALSE(counter.back());
  // The line voltage of the pattern, 247.2 V, stays between its limits.
  const std::vector<Json::Value> checks = Calls("CheckThresholdBool");
  std::size_t voltage = 0;
  for (const Json::Value& call : checks) {
    if (call["key"] != "line_voltage") continue;
    ++voltage;
    EXPECT_EQ(std::stof(call["value"].asString()), 247.2F);
    EXPECT_FALSE(call["active"].asBool());
  }
  EXPECT_EQ(voltage, 2U * 8U) << "upper and lower limit, every round";
}

// meltrix7c_1 has no map of its own: its example configuration names the
// example map, whose counting register crosses the example's threshold.
TEST_F(ValuesOnTheDesk, Meltrix7c1WithTheExampleMapRaisesTheExampleAlarm) {
  CopyIn(fs::path(MELTRIX_EXAMPLES_DIR) / "register-map.ini", "examples/register-map.ini");
  fieldunitserver::FieldUnitServer server(Counting(fieldunitserver::kRegisterCount));
  const Run run = Host(MELTRIX_PLUGIN_PATH, fs::path(MELTRIX_EXAMPLES_DIR) / "config-mode5.json",
                       server, "2", "0");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("[host] device 0: alarm 103003 raised on offset_counter at 4661"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(States("offset_counter"), (std::vector<bool>{true, true}));
  // The example's other thresholds see the pattern's values and stay quiet.
  const std::map<std::string, float> quiet = {{"battery_voltage", 52.99F},
                                              {"cabinet_temperature", 25.56F}};
  for (const Json::Value& call : Calls("CheckThresholdBool")) {
    const auto found = quiet.find(call["key"].asString());
    if (found == quiet.end()) continue;
    EXPECT_EQ(std::stof(call["value"].asString()), found->second);
    EXPECT_FALSE(call["active"].asBool()) << call;
  }
}

// A map the device cannot take: one line at InitSetting naming the file
// (and the line), before any round; the device polls and publishes every
// round, without values, so no threshold is checked.
TEST_F(ValuesOnTheDesk, AMapTheDeviceCannotTakeIsNamedOnceAndPollingGoesOn) {
  dir_.Write("ini/broken.ini", "[volts]\nregister = 3\ntype = u8\n");
  dir_.Write("ini/too_far.ini",
             "[volts]\nregister = 3\ntype = u16\n[far]\nregister = 16\n"
             "type = u16\n");
  dir_.Write("ini/fine.ini", "[volts]\nregister = 3\ntype = u16\n");
  struct Case {
    const char* map;
    const char* line;  // nullptr: no line about the map
    bool checked;      // the threshold on volts is checked
  };
  for (const Case& c : {
           Case{"ini/none.ini",
                "register map ini/none.ini: cannot open the register map: No such file or "
                "directory; the device polls and publishes without values\n",
                false},
           Case{"ini/broken.ini",
                "register map ini/broken.ini:3: unknown type 'u8' (types: u16, i16, u32, i32, "
                "f32); the device polls and publishes without values\n",
                false},
           Case{"ini/too_far.ini",
                "register map ini/too_far.ini:5: register 16 is outside 0..15; the device polls "
                "and publishes without values\n",
                false},
           Case{"ini", "register map ini: is a directory, not a register map; the device", false},
           Case{"", nullptr, false},
           Case{"ini/fine.ini", "register map ini/fine.ini: 1 value\n", true},
       }) {
    SCOPED_TRACE(c.map);
    Json::Value config(Json::objectValue);
    config["data_id"] = 7001;
    config["appSetting"]["b_mode"] = 5;
    config["appSetting"]["register_map"] = c.map;
    Json::Value& entry = config["thresholdSetting"]["1"];
    entry["ID"] = "1";
    entry["SignalName"] = "volts";
    entry["UpValue"] = "10000";
    entry["UpReconverValue"] = "9000";
    entry["UpAlarmLevel"] = "1";
    const std::string config_path = dir_.Write("config.json", config.toStyledString()).string();
    fs::remove(Events());
    fieldunitserver::FieldUnitServer server(Counting(16));
    const Run run = Host(MELTRIX_EXAMPLE_PLUGIN, config_path, server, "2", "0");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("[host] summary: 2 rounds, 2 published, 0 failed"), std::string::npos)
        << run.out;
    EXPECT_EQ(Count(run.out, ": register map "), c.line == nullptr ? 0U : 1U) << run.out;
    if (c.line != nullptr) {
      const std::size_t line = run.out.find(std::string("example_meter 127.0.0.1:") +
                                            std::to_string(server.port()) + ": " + c.line);
      EXPECT_NE(line, std::string::npos) << run.out;
      EXPECT_LT(line, run.out.find(": published in ")) << "said before the first round";
    }
    EXPECT_EQ(States("volts").size(), c.checked ? 2U : 0U);
    EXPECT_EQ(Calls("DoBatchCheckThreshold").size(), 2U);
  }
}

// A configured signal that the map does not name is said once, at
// InitSetting, whatever the rounds; the signals it names are checked.
TEST_F(ValuesOnTheDesk, ASignalTheMapDoesNotNameIsSaidOnce) {
  CopyIn(fs::path(MELTRIX_EXAMPLES_DIR) / "register-map.ini", "examples/register-map.ini");
  Json::Value config = testsupport::ParseJson(
      testsupport::ReadFile(fs::path(MELTRIX_EXAMPLES_DIR) / "config-mode5.json"));
  config["thresholdSetting"]["1"]["SignalName"] = "battery_volts";
  const std::string config_path = dir_.Write("config.json", config.toStyledString()).string();
  fieldunitserver::FieldUnitServer server(Counting(fieldunitserver::kRegisterCount));
  const Run run = Host(MELTRIX_PLUGIN_PATH, config_path, server, "3", "0");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(Count(run.out, "meltrix7c_1 127.0.0.1:" + std::to_string(server.port()) +
                               ": signal 'battery_volts' is not in the register map "
                               "examples/register-map.ini; it gets no value\n"),
            1U)
      << run.out;
  EXPECT_EQ(Count(run.out, "is not in the register map"), 1U) << run.out;
  EXPECT_TRUE(States("battery_volts").empty());
  EXPECT_EQ(States("cabinet_temperature").size(), 3U);
}

}  // namespace
