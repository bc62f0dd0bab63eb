// Values in the unit's units: --set and --scenario refused where they cannot
// be served, and, over loopback, read back in units by meltrix7c-host --map
// and crossing a mode-5 threshold around a fault.
#include <gtest/gtest.h>
#include <json/reader.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/desk_failure.h"
#include "tests/support/json_text.h"
#include "tests/support/temp_dir.h"
#include "tools/fieldsim/command_line.h"

namespace fieldsim {
namespace {

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using testsupport::ReadFile;

// Checks values given in units at two levels. The option tests call ParseCommandLine in this
// process and look at the initial registers or at the failure it raises. The loopback tests run
// the real programs: StartSimulator comes first, because the port it returns goes into the host's
// configuration or arguments, then Host runs to its end, and StopSimulator ends the simulator and
// collects what it printed. What the host read is judged from its standard output and its events
// file, both kept in the fixture's temporary folder.
std::string Example(const std::string& name) {
  return (fs::path(MELTRIX_EXAMPLES_DIR) / name).string();
}

TEST(UnitValueOptions, SetEncodesIntoTheInitialRegistersOverThePattern) {
  const CommandLine cl = ParseCommandLine({"--map", Example("register-map.ini"), "--set",
                                           "battery_voltage=44.5", "--set", "energy=70000.001"});
  // The initial registers are a full image: the values set lie on top of the pattern, and the
  // registers around them, such as 18, keep it.
  ASSERT_EQ(cl.server.initial.size(), static_cast<std::size_t>(fieldunitserver::kRegisterCount));
  // With a scale of 0.01, 44.5 V is stored as 44.5 / 0.01 = 4450.
  EXPECT_EQ(cl.server.initial[19], 4450);
  // 70000.001 in steps of 0.001 is 70000001, which is 1068 * 65536 + 7553: register 30 gets 7553
  // and register 31 gets 1068.
  EXPECT_EQ(cl.server.initial[30], 70000001U & 0xFFFFU);  // low-first
  EXPECT_EQ(cl.server.initial[31], 70000001U >> 16U);
  EXPECT_EQ(cl.server.initial[18], fieldunitserver::PatternRegister(18));
  EXPECT_EQ(cl.server.initial[181], fieldunitserver::PatternRegister(181));
  // Served without the count-up, a counted register takes a value too.
  EXPECT_EQ(ParseCommandLine(
                {"--static", "--map", Example("register-map.ini"), "--set", "offset_counter=7"})
                .server.initial[181],
            7);
}

TEST(UnitValueOptions, UsageErrors) {
  const testsupport::TempDir dir;
  const std::string map = Example("register-map.ini");
  const std::string bad = dir.Write("bad.csv", "seconds,battery_voltage\n0,48\n0,47\n").string();
  // A single row is a valid scenario to play once, but gives --loop no length to repeat.
  const std::string one = dir.Write("one.csv", "seconds,battery_voltage\n0,48\n").string();
  const std::string counted = dir.Write("counted.csv", "seconds,round_counter\n0,1\n").string();
  // The numbers lie just or well past what a register holds: 700 V at 0.01 would be 70000, above
  // 65535; -0.01 would be -1 in an unsigned register; and 32.768 is one step above the i16 limit
  // of 32.767.
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--map", map, "--set", "battery_voltage=700"},
       "--set battery_voltage=700: '700' does not fit u16 with the map's scale and offset"},
      {{"--map", map, "--set", "battery_voltage=-0.01"}, "'-0.01' does not fit u16"},
      {{"--map", map, "--set", "load_current=32.768"}, "'32.768' does not fit i16"},
      {{"--map", map, "--set", "battery_voltage=4x"},
       "--set battery_voltage=4x: '4x' is no number"},
      {{"--map", map, "--set", "battery_voltage"}, "--set battery_voltage: expected NAME=VALUE"},
      {{"--map", map, "--set", "volts=1"}, "the map " + map + " has no value 'volts'"},
      {{"--map", map, "--set", "round_counter=1"},
       "'round_counter' lies on register 0, which the simulator counts up every second"},
      {{"--map", map, "--scenario", counted}, "--scenario " + counted + ": 'round_counter'"},
      {{"--set", "battery_voltage=1"}, "--set requires --map"},
      {{"--scenario", one}, "--scenario requires --map"},
      {{"--map", (dir.path() / "none.ini").string()}, "--map: "},
      {{"--map", map, "--scenario", bad}, "--scenario: " + bad + ":3: time 0 does not come after"},
      {{"--map", map, "--scenario", one, "--loop"}, "--loop: the scenario " + one + " has one row"},
      {{"--loop"}, "--loop goes with --replay or --scenario"},
      {{"--device", "x"}, "--device goes with --replay"},
      {{"--replay", one, "--map", map}, "--replay serves the recorded values as they were"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const std::optional<desk::Failure> failure =
        testsupport::FailureOf([&c] { ParseCommandLine(c.args); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->Status(), 2);
    // The text may stand anywhere in the message, so a case can leave out the option or path in
    // front of it.
    EXPECT_NE(std::string(failure->what()).find(c.error), std::string::npos) << failure->what();
  }
}

// The simulator and meltrix7c-host, both started by their paths.
class UnitValuesOverLoopback : public ::testing::Test {
 protected:
  // Starts the simulator and returns its port (0 when it did not listen).
  std::string StartSimulator(std::vector<std::string> args) {
    // Port 0 lets the system pick a free port, so that runs side by side do not collide. These go
    // in front because the program's path has to be the first argument; the test's own options
    // follow.
    args.insert(args.begin(), {MELTRIX_FIELDSIM_PATH, "--port", "0", "--seconds", "60"});
    sim_.emplace(args, fs::path(), dir_.path() / "sim.err");
    // Waiting for this line also sets the order: the host is started only after the simulator
    // listens.
    const std::optional<std::string> line = sim_->ReadLine(std::chrono::seconds(10));
    const std::string prefix = "listening on 127.0.0.1:";
    if (!line || line->rfind(prefix, 0) != 0) {
      // An ASSERT macro returns void and cannot be used in a function that returns a string, so
      // the failure is recorded with the simulator's error output and the test goes on with port
      // 0.
      ADD_FAILURE() << line.value_or("") << ReadFile(dir_.path() / "sim.err");
      return "0";
    }
    // The port runs from the end of the prefix to the next space. Without a space the count
    // becomes larger than the line, and substr takes the rest of it.
    return line->substr(prefix.size(), line->find(' ', prefix.size()) - prefix.size());
  }
  // The mode-5 example's configuration for the simulator's port.
  fs::path Config(const std::string& port) const {
    // The counts 4 and 25 are the lengths of the two texts searched for and must change with them.
    // If the example no longer holds one of them, find returns npos and replace throws
    // std::out_of_range, so the test fails instead of running against the wrong port.
    std::string config = ReadFile(Example("config-mode5.json"));
    config.replace(config.find("1502"), 4, port);
    config.replace(config.find("examples/register-map.ini"), 25, Example("register-map.ini"));
    return dir_.Write("config.json", config);
  }
  struct Run {
    // Outside the range 0 to 255 of exit codes, so a host that did not end in time cannot be taken
    // for one that returned a status.
    int status = -1000;
    std::string out;
  };
  Run Host(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {MELTRIX_HOST_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    // The output goes to files that are read after the wait, so the host cannot stall on a reader
    // that is not there.
    ChildProcess host(argv, dir_.path() / "host.out", dir_.path() / "host.err");
    const std::optional<int> status = host.Wait(std::chrono::seconds(60));
    EXPECT_TRUE(status) << "meltrix7c-host did not end by itself";
    return {status.value_or(-1000), ReadFile(dir_.path() / "host.out")};
  }
  // The simulator's standard output from its second line until it ends.
  std::string StopSimulator() {
    sim_->Signal(SIGTERM);
    std::string out;
    // The output is drained before the wait, so that unread lines cannot hold up the simulator's
    // exit. The status 0 expected below means that SIGTERM leads to an orderly end, not to death
    // by the signal.
    while (const std::optional<std::string> line = sim_->ReadLine(std::chrono::seconds(10))) {
      out += *line + "\n";
    }
    EXPECT_EQ(sim_->Wait(std::chrono::seconds(30)), std::optional<int>(0));
    return out;
  }

  // Declared before sim_ and so destroyed after it: the folder with the simulator's error file
  // outlasts the simulator's handle.
  testsupport::TempDir dir_;
  std::optional<ChildProcess> sim_;
};

TEST_F(UnitValuesOverLoopback, SetValuesAreReadBackInUnitsByTheRunnersMap) {
  // The values are chosen to cover signs, a fraction and a number wider than one register: energy
  // 70000.5 is 70000500 in steps of 0.001 and needs both of its words.
  const std::string port =
      StartSimulator({"--map", Example("register-map.ini"), "--set", "battery_voltage=44.5",
                      "--set", "load_current=-1.25", "--set", "cabinet_temperature=-30", "--set",
                      "energy=70000.5", "--set", "outdoor_temperature=-3.7"});
  const fs::path events = dir_.path() / "events.jsonl";
  const Run run = Host({"--config", Config(port).string(), "--rounds", "1", "--quiet", "--map",
                        Example("register-map.ini"), "--events", events.string()});
  ASSERT_EQ(run.status, 0) << run.out << ReadFile(dir_.path() / "host.err");
  // The row of the value table: name, value, unit.
  const std::size_t row = run.out.find("\n  battery_voltage ");
  ASSERT_NE(row, std::string::npos) << run.out;
  std::istringstream words(run.out.substr(row));
  std::string name, value, unit;
  // Extraction skips the line break and the padding between the columns, so the widths of the
  // table do not matter here.
  words >> name >> value >> unit;
  EXPECT_EQ(value + " " + unit, "44.50 V") << run.out;
  std::istringstream lines(ReadFile(events));
  int sends = 0;
  for (std::string line; std::getline(lines, line);) {
    const Json::Value event = testsupport::ParseJson(line);
    if (event["call"] != "SendSP") continue;
    ++sends;
    const Json::Value& values = event["values"];
    EXPECT_EQ(values["battery_voltage"].asDouble(), 44.5) << line;
    EXPECT_EQ(values["load_current"].asDouble(), -1.25) << line;
    EXPECT_EQ(values["cabinet_temperature"].asDouble(), -30.0) << line;
    EXPECT_EQ(values["energy"].asDouble(), 70000.5) << line;
    // -3.7 has no exact binary form, so both sides are compared as the nearest float; against the
    // double -3.7 a value that passed through single precision would differ.
    EXPECT_EQ(values["outdoor_temperature"].asFloat(), -3.7F) << line;
    EXPECT_EQ(values["mains_voltage"].asDouble(), 247.2) << line;  // the pattern's
  }
  // One round gives one SendSP. Without this count the checks in the loop would also pass on an
  // events file that has no such line.
  EXPECT_EQ(sends, 1);
  StopSimulator();
}

// A scenario takes battery_voltage through the example's low limit (45.6 V,
// cleared above 46.8 V) while the unit answers with exceptions and then is
// down, and back: the runner hears the alarm raised, rounds fail, and the
// alarm cleared, in that order.
TEST_F(UnitValuesOverLoopback, AScenarioCrossesAndClearsAThresholdAroundAFault) {
  // The first ramp falls 6 V in 0.5 s and passes 45.6 V after about 0.37 s; the value then stays
  // at 44 V until the faults begin at 1.5 s, which leaves the host a full second to see it low.
  // The second ramp passes 46.8 V at about 3.73 s, when the unit answers again.
  const fs::path scenario = dir_.Write("scenario.csv",
                                       "seconds,battery_voltage,fault\n"
                                       "0,50,ok\n"
                                       "0.5,~44,\n"
                                       "1.5,,exception:6\n"
                                       "2.5,,down\n"
                                       "3.5,44,ok\n"
                                       "4,~50,\n");
  const std::string port =
      StartSimulator({"--map", Example("register-map.ini"), "--scenario", scenario.string()});
  const Run run =
      Host({"--config", Config(port).string(), "--seconds", "6", "--interval", "100", "--quiet"});
  ASSERT_EQ(run.status, 0) << run.out << ReadFile(dir_.path() / "host.err");
  const std::size_t raised = run.out.find("raised on battery_voltage");
  const std::size_t cleared = run.out.find("cleared on battery_voltage");
  ASSERT_NE(raised, std::string::npos) << run.out;
  ASSERT_NE(cleared, std::string::npos) << run.out;
  EXPECT_LT(raised, cleared);
  const std::size_t summary = run.out.find("summary: ");
  ASSERT_NE(summary, std::string::npos) << run.out;
  int rounds = 0, published = 0, failed = 0;
  ASSERT_EQ(std::sscanf(run.out.c_str() + summary, "summary: %d rounds, %d published, %d failed",
                        &rounds, &published, &failed),
            3)
      << run.out;
  // Two seconds of faults at ten rounds a second, and rounds on both sides.
  EXPECT_GE(failed, 10) << run.out;
  // Six seconds at one round per 100 ms make about 60 rounds, of which about 20 fall into the
  // faults and 40 do not. Both floors are half of that, which leaves room for a slow machine.
  EXPECT_GE(published, 20) << run.out;

  EXPECT_EQ(StopSimulator(), "playing 6 rows of " + scenario.string() +
                                 "\n"
                                 "scenario line 2 at 0 s: battery_voltage 50 V, fault ok\n"
                                 "scenario line 3 at 0.5 s: battery_voltage ~44 V\n"
                                 "scenario line 4 at 1.5 s: fault exception:6\n"
                                 "scenario line 5 at 2.5 s: fault down\n"
                                 "scenario line 6 at 3.5 s: battery_voltage 44 V, fault ok\n"
                                 "scenario line 7 at 4 s: battery_voltage ~50 V\n");
}

// The mode-1 example against a scenario that moves the battery through the
// host's lower limit (45.6 V) and back: reports on the terminal and in the
// events file, and the stand-in host's alarm raised and then cleared.
TEST_F(UnitValuesOverLoopback, AScenarioGivesTheModeOneExampleReportsAndAHostAlarm) {
  // The two seconds at 50 V give the host time to start before the fall. The ramp down passes 45.6
  // V at about 2.73 s, 44 V is held for one second, and the value is back at 50 V at 5 s, well
  // within the host's 8 seconds.
  const fs::path scenario = dir_.Write("scenario.csv",
                                       "seconds,battery_voltage\n"
                                       "0,50\n"
                                       "2,50\n"
                                       "3,~44\n"
                                       "4,44\n"
                                       "5,~50\n");
  const std::string port =
      StartSimulator({"--map", Example("register-map.ini"), "--scenario", scenario.string()});
  // The example is run from its own folder: its signal file and its map.
  const fs::path site = dir_.path() / "site";
  // Creates site and site/ini in one call; both must exist before the copies below.
  fs::create_directories(site / "ini");
  fs::copy_file(Example("ini/5156.ini"), site / "ini" / "5156.ini");
  fs::copy_file(Example("register-map.ini"), site / "register-map.ini");
  const fs::path events = dir_.path() / "events.jsonl";
  // Here the example configuration is used as it stands, unlike in Config: the simulator's port is
  // given by --unit, and --workdir points at the folder with the copied files.
  const Run run = Host({"--config", Example("config-mode1.json"), "--workdir", site.string(),
                        "--unit", "127.0.0.1:" + port, "--seconds", "8", "--interval", "100",
                        "--quiet", "--events", events.string()});
  ASSERT_EQ(run.status, 0) << run.out << ReadFile(dir_.path() / "host.err");
  const std::size_t raised = run.out.find("host alarm 041600101 raised on battery_voltage");
  const std::size_t cleared = run.out.find("host alarm 041600101 cleared on battery_voltage");
  ASSERT_NE(raised, std::string::npos) << run.out;
  ASSERT_NE(cleared, std::string::npos) << run.out;
  EXPECT_LT(raised, cleared);
  EXPECT_NE(run.out.find("report battery_voltage = "), std::string::npos) << run.out;
  std::istringstream lines(ReadFile(events));
  int reports = 0;
  std::vector<bool> decisions;  // the stand-in's, on the battery's CheckThreshold
  for (std::string line; std::getline(lines, line);) {
    const Json::Value event = testsupport::ParseJson(line);
    if (event["call"] == "CheckAOReport" && event["signal_id"] == "041800101") ++reports;
    if (event["call"] == "CheckThreshold" && event["id"] == "041600101") {
      const bool active = event["host_alarm"]["active"].asBool();
      // Only changes are kept, so false, false, true, true, false is stored as false, true, false.
      if (decisions.empty() || decisions.back() != active) decisions.push_back(active);
    }
  }
  EXPECT_GE(reports, 3);
  // Raised, then cleared; the first decision depends on when the runner's
  // first round came.
  const auto raised_at = std::find(decisions.begin(), decisions.end(), true);
  // The search for the clearing starts at the raised decision, so a false from before the alarm
  // does not count. If nothing was raised, both searches return end() and both checks fail.
  EXPECT_NE(raised_at, decisions.end());
  EXPECT_NE(std::find(raised_at, decisions.end(), false), decisions.end());
  StopSimulator();
}

}  // namespace
}  // namespace fieldsim
