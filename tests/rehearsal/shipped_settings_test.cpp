// The shipped device types with their shipped register maps and mode-5
// example configurations, as a user runs them: a recorded day made from a
// CSV by meltrix7c-history import, rehearsed by meltrix7c-host, raises and
// clears the configured alarms, restored and over Modbus alike, and draws
// a picture that librsvg renders with the value's unit on its axis.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/rehearsal/rehearsal_output.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using rehearsal_test::Changes;
using rehearsal_test::Lines;
using rehearsal_test::OnPath;
using rehearsal_test::RunNative;
using rehearsal_test::Slurp;

struct ShippedCase {
  const char* name;
  const char* plugin;
  std::string config;  // the shipped configuration, used as it is
  // Shipped files copied into the working directory, where the device
  // looks for them: from, to (relative to the working directory).
  std::vector<std::pair<std::string, std::string>> files;
  std::string map;  // the map the CSV's columns are named by
  // The map the picture takes its units from, given by --map (relative to
  // the working directory): a type's own default map is the plug-in's, which
  // the runner cannot see; empty when the configuration names the map.
  std::string picture_map;
  std::vector<std::string> import_args;  // the device's data id and registers
  std::string csv;                       // one record a minute from midnight
  std::vector<std::string> changes;      // the timeline, without the runner's prefix
  const char* axis_unit;                 // on the y axis of a panel
};

const std::string kExampleDir = MELTRIX_EXAMPLE_DIR;
const std::string kExamplesDir = MELTRIX_EXAMPLES_DIR;

// example_meter's thresholds: round_counter below 417 (cleared from 418),
// line_voltage above 253 (cleared at 250) and below 207 (cleared at 210).
ShippedCase ExampleMeter() {
  return {
      "example_meter",
      MELTRIX_EXAMPLE_PLUGIN,
      kExampleDir + "/config-mode5.json",
      {{kExampleDir + "/ini/example_meter-register-map.ini", "ini/example_meter-register-map.ini"},
       {kExampleDir + "/ini/7001.ini", "ini/7001.ini"}},
      kExampleDir + "/ini/example_meter-register-map.ini",
      "ini/example_meter-register-map.ini",
      {"--data-id", "7001", "--registers", "16"},
      "time,line_voltage (V),round_counter\r\n"
      "2026-12-18T00:00:00,230.0,416\r\n"
      "2026-12-18T00:01:00,240.0,417\r\n"
      "2026-12-18T00:02:00,252.0,418\r\n"
      "2026-12-18T00:03:00,254.0,419\r\n"
      "2026-12-18T00:04:00,251.0,420\r\n"
      "2026-12-18T00:05:00,249.5,421\r\n"
      "2026-12-18T00:06:00,230.0,422\r\n"
      "2026-12-18T00:07:00,208.0,423\r\n"
      "2026-12-18T00:08:00,206.5,424\r\n"
      "2026-12-18T00:09:00,209.0,425\r\n"
      "2026-12-18T00:10:00,211.0,426\r\n"
      "2026-12-18T00:11:00,230.0,427\r\n",
      {"2026-12-18T00:00:00 round_counter 701003: normal -> alarm, value 416",
       "2026-12-18T00:02:00 round_counter 701003: alarm -> normal, value 418",
       "2026-12-18T00:03:00 line_voltage 702001: normal -> alarm, value 254",
       "2026-12-18T00:05:00 line_voltage 702001: alarm -> normal, value 249.5",
       "2026-12-18T00:08:00 line_voltage 702003: normal -> alarm, value 206.5",
       "2026-12-18T00:10:00 line_voltage 702003: alarm -> normal, value 211"},
      ">V</text>"};
}

// meltrix7c_1 with the demo's configuration, which names
// examples/register-map.ini: battery_voltage with two levels each way,
// cabinet_temperature above 45 and offset_counter below 46613.
ShippedCase Meltrix7c1() {
  return {"meltrix7c_1",
          MELTRIX_SHIPPED_PLUGIN,
          kExamplesDir + "/config-mode5.json",
          {{kExamplesDir + "/register-map.ini", "examples/register-map.ini"}},
          kExamplesDir + "/register-map.ini",
          "",
          {"--data-id", "5156"},
          "time,battery_voltage (V),cabinet_temperature (°C),offset_counter\r\n"
          "2026-12-18T00:00:00,52.00,25.00,46613\r\n"
          "2026-12-18T00:01:00,52.00,25.00,46614\r\n"
          "2026-12-18T00:02:00,57.70,25.00,46615\r\n"
          "2026-12-18T00:03:00,58.90,25.00,46616\r\n"
          "2026-12-18T00:04:00,57.50,25.00,46617\r\n"
          "2026-12-18T00:05:00,56.30,25.00,46618\r\n"
          "2026-12-18T00:06:00,45.50,46.00,46619\r\n"
          "2026-12-18T00:07:00,43.10,41.50,46620\r\n"
          "2026-12-18T00:08:00,44.50,41.50,46621\r\n"
          "2026-12-18T00:09:00,46.90,41.50,46622\r\n"
          "2026-12-18T00:10:00,52.00,25.00,46623\r\n",
          {"2026-12-18T00:00:00 offset_counter 103003: normal -> alarm, value 46613",
           "2026-12-18T00:01:00 offset_counter 103003: alarm -> normal, value 46614",
           "2026-12-18T00:02:00 battery_voltage 101001: normal -> alarm, value 57.7000008",
           "2026-12-18T00:03:00 battery_voltage 101002: normal -> alarm, value 58.9000015",
           "2026-12-18T00:04:00 battery_voltage 101002: alarm -> normal, value 57.5",
           "2026-12-18T00:05:00 battery_voltage 101001: alarm -> normal, value 56.2999992",
           "2026-12-18T00:06:00 cabinet_temperature 102001: normal -> alarm, value 46",
           "2026-12-18T00:06:00 battery_voltage 101003: normal -> alarm, value 45.5",
           "2026-12-18T00:07:00 cabinet_temperature 102001: alarm -> normal, value 41.5",
           "2026-12-18T00:07:00 battery_voltage 101004: normal -> alarm, value 43.0999985",
           "2026-12-18T00:08:00 battery_voltage 101004: alarm -> normal, value 44.5",
           "2026-12-18T00:09:00 battery_voltage 101003: alarm -> normal, value 46.9000015"},
          ">V</text>"};
}

struct Rehearsed {
  std::optional<int> status;
  std::string out;
  std::string err;
  std::string csv;
  std::string svg;
};

class ShippedSettingsTest : public ::testing::TestWithParam<ShippedCase> {
 protected:
  void SetUp() override {
    const ShippedCase& shipped = GetParam();
    for (const auto& [from, to] : shipped.files) {
      std::filesystem::create_directories((dir_.path() / to).parent_path());
      std::filesystem::copy_file(from, dir_.path() / to);
    }
    const std::filesystem::path csv = dir_.Write("day.csv", shipped.csv);
    history_ = dir_.path() / "day.bin";
    std::vector<std::string> argv = {MELTRIX_HISTORY_PATH, "import",   csv.string(), "--map",
                                     shipped.map,          "--device", "0x00000001", "-o",
                                     history_.string()};
    argv.insert(argv.end(), shipped.import_args.begin(), shipped.import_args.end());
    testsupport::ChildProcess import(argv, dir_.path() / "import.out", dir_.path() / "import.err");
    ASSERT_EQ(import.Wait(60s), 0) << Slurp(dir_.path() / "import.err");
  }

  Rehearsed Rehearse(const std::string& name, const std::vector<std::string>& extra) {
    const ShippedCase& shipped = GetParam();
    const std::filesystem::path csv = dir_.path() / (name + ".csv");
    const std::filesystem::path svg = dir_.path() / (name + ".svg");
    std::vector<std::string> argv = {MELTRIX_HOST_PATH,    "--plugin", shipped.plugin, "--rehearse",
                                     history_.string(),    "--config", shipped.config, "--workdir",
                                     dir_.path().string(), "--csv",    csv.string()};
    if (draw_) argv.insert(argv.end(), {"--picture", svg.string()});
    if (!shipped.picture_map.empty()) {
      argv.insert(argv.end(), {"--map", (dir_.path() / shipped.picture_map).string()});
    }
    argv.insert(argv.end(), extra.begin(), extra.end());
    const std::filesystem::path out = dir_.path() / (name + ".out");
    const std::filesystem::path err = dir_.path() / (name + ".err");
    Rehearsed run;
    {
      testsupport::ChildProcess host(argv, out, err);
      run.status = host.Wait(120s);
    }
    run.out = Slurp(out);
    run.err = Slurp(err);
    run.csv = Slurp(csv);
    if (draw_) run.svg = Slurp(svg);
    return run;
  }

  const bool draw_ = OnPath("gnuplot");
  testsupport::TempDir dir_;
  std::filesystem::path history_;
};

// "2026-12-18T00:03:00 line_voltage 702001: normal -> alarm, value 254" as
// the CSV row "2026-12-18T00:03:00,4,line_voltage,702001,normal,alarm,254".
std::string CsvRow(const std::string& change) {
  const std::size_t signal_end = change.find(' ', 20);
  const std::size_t id_end = change.find(':', signal_end);
  const std::size_t arrow = change.find(" -> ", id_end);
  const std::size_t comma = change.find(", value ", arrow);
  const int minute = std::stoi(change.substr(14, 2));
  return change.substr(0, 19) + "," + std::to_string(minute + 1) + "," +
         change.substr(20, signal_end - 20) + "," +
         change.substr(signal_end + 1, id_end - signal_end - 1) + "," +
         change.substr(id_end + 2, arrow - id_end - 2) + "," +
         change.substr(arrow + 4, comma - arrow - 4) + "," + change.substr(comma + 8) + "\r";
}

TEST_P(ShippedSettingsTest, RaisesAndClearsTheConfiguredAlarms) {
  const ShippedCase& shipped = GetParam();
  const Rehearsed restored = Rehearse("restored", {});
  ASSERT_EQ(restored.status, 0) << restored.err;
  EXPECT_EQ(Changes(restored.out), shipped.changes) << restored.out;

  std::vector<std::string> rows = {"time,frame,signal,alarm_id,old_state,new_state,value\r"};
  for (const std::string& change : shipped.changes) rows.push_back(CsvRow(change));
  EXPECT_EQ(Lines(restored.csv), rows);

  // The poll path gives the same: the records served over Modbus TCP.
  const Rehearsed polled = Rehearse("polled", {"--over-modbus"});
  ASSERT_EQ(polled.status, 0) << polled.err;
  EXPECT_EQ(Changes(polled.out), shipped.changes) << polled.out;
  EXPECT_EQ(polled.csv, restored.csv);
  EXPECT_EQ(polled.svg, restored.svg);
}

TEST_P(ShippedSettingsTest, ThePictureRendersWithTheUnitOnItsAxis) {
  if (!draw_ || !OnPath("rsvg-convert")) {
    GTEST_SKIP() << "needs gnuplot and rsvg-convert (scripts/setup-deps.sh installs them)";
  }
  const ShippedCase& shipped = GetParam();
  const Rehearsed run = Rehearse("picture", {});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.svg.find(shipped.axis_unit), std::string::npos);
  const std::filesystem::path svg = dir_.path() / "picture.svg";
  const std::filesystem::path png = dir_.path() / "picture.png";
  ASSERT_EQ(
      RunNative({"rsvg-convert", "--background-color", "white", "-o", png.string(), svg.string()}),
      0);
  const std::string bytes = Slurp(png);
  ASSERT_GT(bytes.size(), 24U);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

INSTANTIATE_TEST_SUITE_P(ShippedTypes, ShippedSettingsTest,
                         ::testing::Values(ExampleMeter(), Meltrix7c1()),
                         [](const ::testing::TestParamInfo<ShippedCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
