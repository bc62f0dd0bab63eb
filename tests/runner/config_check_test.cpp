// meltrix7c-host --check, and the same findings as a run and a rehearsal
// begin: the plug-in's own reading of a configuration, its signal file and
// its register map, said at the file and line of each mistake.
#include "tests/runner/end_to_end.h"

namespace {

using namespace runnertest;

// The tests start the built host as a separate process and judge it by its exit status and its two
// output streams. With --check, status 0 stands for no findings, 1 for findings printed on
// standard output, and 2 for a check that could not be completed, explained on standard error.
// Write prepares the input, Check runs the host, and Places turns the check's findings into the
// wording that a run or a rehearsal puts on standard error.
class ConfigCheck : public RunnerEndToEnd {
 protected:
  // The name may contain directories: they are made first, because an ofstream does not create
  // them. The stream is a temporary, so the file is flushed and closed before the path is handed
  // to a host process.
  fs::path Write(const std::string& name, const std::string& text) const {
    const fs::path path = dir_.path() / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    return path;
  }

  // Relative file names in the configuration are looked up from workdir, not from the
  // configuration's own directory. An empty plugin leaves --plugin off the command line.
  HostRun Check(const fs::path& config, const fs::path& workdir, const std::string& plugin = {}) {
    std::vector<std::string> args = {"--check", "--config", config.string(), "--workdir",
                                     workdir.string()};
    if (!plugin.empty()) args.insert(args.end(), {"--plugin", plugin});
    return RunHost(args);
  }

  // The findings of a check as a run says them: "FILE:LINE: TEXT".
  static std::vector<std::string> Places(const std::string& check_out) {
    std::vector<std::string> places;
    std::istringstream lines(check_out);
    for (std::string line; std::getline(lines, line);) {
      // Only the first marker is cut, so the rest of the text stays as it is: "a.json:5: warning:
      // device 0: x" becomes "a.json:5: device 0: x".
      const std::size_t warning = line.find(": warning: ");
      if (warning == std::string::npos) {
        // ADD_FAILURE marks the test as failed without leaving the function, so the remaining
        // lines are still read and every stray line is reported.
        ADD_FAILURE() << "not a finding: " << line;
        continue;
      }
      places.push_back(line.substr(0, warning) + ": " +
                       line.substr(warning + std::string(": warning: ").size()));
    }
    return places;
  }
};

TEST_F(ConfigCheck, TheShippedConfigurationsCheckClean) {
  const fs::path examples = MELTRIX_EXAMPLES_DIR;
  const fs::path meter = MELTRIX_EXAMPLE_DIR;
  const struct {
    fs::path config;
    fs::path workdir;  // where the files it names are
    std::string plugin;
  } cases[] = {
      {examples / "config-mode1.json", examples, ""},
      {examples / "config-mode3.json", examples, ""},
      // Its map is named from the directory that holds examples/.
      {examples / "config-mode5.json", examples.parent_path(), ""},
      {meter / "config.json", meter, MELTRIX_EXAMPLE_PLUGIN},
      {meter / "config-mode5.json", meter, MELTRIX_EXAMPLE_PLUGIN},
  };
  for (const auto& c : cases) {
    const HostRun run = Check(c.config, c.workdir, c.plugin);
    EXPECT_EQ(run.status, 0) << c.config << "\n" << run.out << run.err;
    // Both streams are joined, so one comparison demands silence on each of them.
    EXPECT_EQ(run.out + run.err, "") << c.config;
  }
}

// What only the plug-in knows (its type's registers, the map it reads, the
// signal file it chooses) is found by having it load the settings.
TEST_F(ConfigCheck, WhatThePluginMakesOfTheMapAndTheSignalFileIsSaidAtTheirLines) {
  // This directory serves as the working directory: map.ini, bad.ini and the signal files
  // ini/<data_id>.ini are all found from here.
  const fs::path site = dir_.path() / "check-site";
  fs::create_directories(site / "ini");
  // A good map, so that the findings of devices 0 and 3 come from the signal name battery_volts,
  // which it lacks, and not from the map itself.
  fs::copy_file(Example("register-map.ini"), site / "map.ini");
  // The section [v] is in order; the mistake is on the fifth line, register 500, where 181 is the
  // last one allowed.
  std::ofstream(site / "bad.ini")
      << "[v]\nregister = 1\ntype = u16\n[w]\nregister = 500\ntype = u16\n";
  std::ofstream(site / "ini" / "5158.ini") << "[AI]\nbattery_voltage=041800101,Battery\nbattery_"
                                              "volts=041800102,Typo\n[ALARM]\nmains_failure=Mains "
                                              "failure\n";
  // A section that is absent has no line, so the finding for this file names the file alone.
  std::ofstream(site / "ini" / "5159.ini") << "[AI]\nbattery_voltage=041800101,Battery\n";
  const fs::path config = Write("check.json", R"({"devices": [
 {"data_id": 5156, "ip": "127.0.0.1", "port": 1502,
  "appSetting": {"b_mode": 5, "register_map": "map.ini"},
  "thresholdSetting": {"1": {"ID": "101",
    "SignalName": "battery_volts",
    "UpValue": "57.6", "UpReconverValue": "56.4", "UpAlarmLevel": "2"}}},
 {"data_id": 5157, "ip": "127.0.0.1", "port": 1502,
  "appSetting": {"b_mode": 5, "register_map": "bad.ini"}, "thresholdSetting": {}},
 {"data_id": 5157, "ip": "127.0.0.1", "port": 1503,
  "appSetting": {"b_mode": 5, "register_map": "missing.ini"}, "thresholdSetting": {}},
 {"data_id": 5158, "ip": "127.0.0.1", "port": 1502, "appSetting": {"register_map": "map.ini"}},
 {"data_id": 5159, "ip": "127.0.0.1", "port": 1502},
 {"data_id": 5160, "ip": "127.0.0.1", "port": 1502}
]})");
  const HostRun run = Check(config, site);
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  const std::string c = config.string();
  // The findings are expected in the order of the devices, one for each. A finding in a map or
  // signal file carries that file's full path, one in the configuration the configuration's path.
  const std::string expected[] = {
      c + ":5: warning: device 0: threshold signal \"battery_volts\" is not a value of the "
          "register map map.ini",
      (site / "bad.ini").string() +
          ":5: warning: device 1: register map: register 500 is outside 0..181: the device polls "
          "and publishes without values",
      c +
          ":10: warning: device 2: register map missing.ini: cannot open the register map: No such "
          "file or directory (resolved from " +
          site.string() + ")",
      (site / "ini" / "5158.ini").string() +
          ":3: warning: device 3: [AI] signal \"battery_volts\" is not a value of the register map "
          "map.ini: it is never checked",
      (site / "ini" / "5159.ini").string() + ": warning: device 4: there is no [ALARM] section",
      c + ":13: warning: device 5: settings mode 1 reads a signal file, and none of ini/5160.ini",
  };
  std::istringstream lines(run.out);
  std::vector<std::string> said;
  for (std::string line; std::getline(lines, line);) said.push_back(line);
  // The count must be right before the loop uses the same index for both lists.
  ASSERT_EQ(said.size(), std::size(expected)) << run.out;
  for (std::size_t i = 0; i < said.size(); ++i) {
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    // The entry for device 5 relies on that: it gives only the beginning of its line.
    EXPECT_EQ(said[i].rfind(expected[i], 0), 0U) << said[i] << "\nwanted: " << expected[i];
  }
}

// A run and a rehearsal say each finding once as they begin, also when
// quiet; the plug-in's lines and the round lines are what quiet drops.
TEST_F(ConfigCheck, ARunAndARehearsalSayTheFindingsOnceAlsoWhenQuiet) {
  fs::create_directories(workdir_ / "examples");
  fs::copy_file(Example("register-map.ini"), workdir_ / "examples" / "register-map.ini");
  const std::string port = StartSimulator();
  // Two thresholds are wrong on purpose: "45,6" has a comma where a number needs a point, and
  // battery_volts is not a value of the map.
  const fs::path config =
      Write("site.json", R"({"data_id": 5156, "ip": "127.0.0.1", "port": )" + port + R"(,
  "appSetting": {"b_mode": 5, "register_map": "examples/register-map.ini"},
  "thresholdSetting": {"1": {"ID": "101", "SignalName": "battery_voltage",
    "LowValue": "45,6", "LowReconverValue": "46.8", "LowAlarmLevel": "2"},
   "2": {"ID": "102", "SignalName": "battery_volts",
    "UpValue": "58", "UpReconverValue": "56", "UpAlarmLevel": "2"}}})");
  const HostRun check = Check(config, workdir_);
  ASSERT_EQ(check.status, 1) << check.out << check.err;
  const std::vector<std::string> places = Places(check.out);
  // Without this the loop over the places could pass by comparing nothing.
  ASSERT_EQ(places.size(), 2U) << check.out;

  // The run has to come first, since it fills the history that the rehearsal then replays.
  const HostRun run = RunHost({"--config", config.string(), "--workdir", workdir_.string(),
                               "--rounds", "1", "--quiet", "--history", history_.string()});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const HostRun rehearsal = RunHost({"--rehearse", history_.string(), "--config", config.string(),
                                     "--workdir", workdir_.string(), "--quiet"});
  for (const HostRun* said : {&run, &rehearsal}) {
    for (const std::string& place : places) {
      // The prefix and the line end are part of the search, so the whole finding must match, and a
      // count of 1 rules out both a lost and a repeated one.
      EXPECT_EQ(Count(said->err, "meltrix7c-host: warning: " + place + "\n"), 1U) << place << "\n"
                                                                                  << said->err;
    }
  }
  EXPECT_EQ(Count(run.out, "register map"), 0U) << run.out;
}

// A run makes and sets up each device once, as the host does: Init and
// InitSetting may have side effects that a plug-in does not expect twice.
// The check sets each device up once as well, and says the same findings.
TEST_F(ConfigCheck, ARunAndTheCheckSetEachDeviceUpOnce) {
  const std::string port = StartSimulator();
  const std::string device = R"({"data_id": 7500, "ip": "127.0.0.1", "port": )" + port + "}";
  const fs::path config = Write("counted.json", R"({"devices": [)" + device + ", " + device + "]}");
  const fs::path calls = workdir_ / "set-up-calls";
  // Each Init is followed by its own InitSetting before the next device begins.
  const std::string once = "Init 0\nInitSetting\nInit 1\nInitSetting\n";

  const HostRun run = RunHost({"--plugin", MELTRIX_SET_UP_COUNT_PLUGIN, "--config", config.string(),
                               "--workdir", workdir_.string(), "--rounds", "1"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(ReadFile(calls), once);
  // Removed so that the second reading can hold only what the check wrote.
  fs::remove(calls);
  const HostRun check = Check(config, workdir_, MELTRIX_SET_UP_COUNT_PLUGIN);
  EXPECT_EQ(ReadFile(calls), once);
  for (const std::string& place : Places(check.out)) {
    EXPECT_EQ(Count(run.err, "meltrix7c-host: warning: " + place + "\n"), 1U) << place << "\n"
                                                                              << run.err;
  }
}

TEST_F(ConfigCheck, QuietKeepsWhyARoundFailed) {
  // The simulator's fault is limited to its second connection, so of the three rounds only round 2
  // fails.
  std::vector<std::string> args =
      Polling(StartSimulator({"--close-at", "4", "--only-connection", "2"}), "3");
  args.push_back("--quiet");
  const HostRun run = RunHost(args);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // The lines of the two good rounds are dropped; the failed one stays.
  EXPECT_EQ(Count(run.out, "[host] round "), 1U) << run.out;
  const std::size_t failed = run.out.find("[host] round 2 device 0 ");
  // This has to stop the test: substr throws when its start is npos.
  ASSERT_NE(failed, std::string::npos) << run.out;
  // Cut down to the one line, so that the reason cannot be matched somewhere else in the output.
  const std::string line = run.out.substr(failed, run.out.find('\n', failed) - failed);
  EXPECT_NE(line.find(": failed in "), std::string::npos) << line;
  EXPECT_NE(line.find(" (no record published; "), std::string::npos) << line;
  EXPECT_NE(run.out.find("[host] summary: 3 rounds, 2 published, 1 failed"), std::string::npos)
      << run.out;
}

TEST_F(ConfigCheck, WhatKeepsTheCheckFromItsEndIsStatusTwo) {
  const fs::path good = Write("good.json", R"({"data_id": 5156, "ip": "127.0.0.1", "port": 1502})");
  const fs::path broken = Write("broken.json", R"({"data_id": 5156,)");
  // Each case fails for a different cause: no such file, broken JSON, no such plug-in, an option
  // that does not go with --check, and no configuration named. Two of them use the good file, so
  // there the configuration cannot be the cause.
  const std::vector<std::string> cases[] = {
      {"--check", "--config", (dir_.path() / "none.json").string()},
      {"--check", "--config", broken.string()},
      {"--check", "--config", good.string(), "--plugin", (dir_.path() / "none.so").string()},
      {"--check", "--config", good.string(), "--rounds", "1"},
      {"--check"},
  };
  for (const std::vector<std::string>& args : cases) {
    const HostRun run = RunHost(args);
    EXPECT_EQ(run.status, 2) << ::testing::PrintToString(args) << "\n" << run.err;
    // Standard output is kept for findings, so a check that did not finish leaves it empty and
    // explains itself on standard error.
    EXPECT_EQ(run.out, "") << ::testing::PrintToString(args);
    EXPECT_NE(run.err, "") << ::testing::PrintToString(args);
  }
}

}  // namespace
