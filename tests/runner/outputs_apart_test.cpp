// The runner's outputs never replace its inputs: an output that names the
// configuration, the history, a map or signal file the configuration leads
// to, or another output, by any path or link, ends the run with status 2
// before a file is touched. Also for a rehearsal.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/runner/end_to_end.h"

namespace runnertest {

namespace {

class OutputsApart : public RunnerEndToEnd {
 protected:
  void SetUp() override {
    RunnerEndToEnd::SetUp();
    fs::copy_file(Example("register-map.ini"), workdir_ / "map.ini");
    config_ = dir_.Write("c.json", R"({"data_id": 5156, "ip": "127.0.0.1", "port": 1,
      "appSetting": {"b_mode": 5, "register_map": "map.ini"}})")
                  .string();
    dir_.Write("history.bin", "earlier history");
    fs::create_symlink(config_, dir_.path() / "link.json");
  }

  // Every file under the test's directory with its content, but the runs'
  // own terminal files.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("host-", 0) == 0 || !entry.is_regular_file()) continue;
      files[entry.path().string()] = ReadFile(entry.path());
    }
    return files;
  }

  std::string config_;
};

TEST_F(OutputsApart, AnOutputNamingAnInputOrAnotherOutputIsRefusedBeforeAnyFileIsTouched) {
  const std::string history = history_.string();
  const std::string map = (workdir_ / "map.ini").string();
  const std::string signals = (workdir_ / "ini" / "5156.ini").string();
  const std::string events = events_.string();
  const std::string link = (dir_.path() / "link.json").string();
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{"--history", history, "--events", config_}, "--events " + config_ + ": is the input"},
      {{"--events", history, "--cache", history}, "(the cache, the same file)"},
      {{"--events", link}, "--events " + link + ": is the input " + config_},
      {{"--events", map}, "(the register map of device 0, the same file)"},
      {{"--plugin-log", map}, "--plugin-log " + map + ": is the input"},
      {{"--plugin-log", signals}, "(a signal file the plug-in may read, the same file)"},
      {{"--events", events, "--plugin-log", events}, "--events and --plugin-log name one file"},
      {{"--history", config_}, "--history " + config_ + ": is the input"},
      {{"--history", map}, "which it would write into"},
      {{"--map", map, "--events", map}, "(the register map, the same file)"},
      {{"--rehearse", history, "--csv", map}, "--csv " + map + ": is the input"},
      {{"--rehearse", history, "--picture", history}, "(the history rehearsed, the same file)"},
      {{"--rehearse", history, "--events", config_}, "--events " + config_ + ": is the input"},
  };
  const std::map<std::string, std::string> before = Files();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args.back());
    std::vector<std::string> args = {"--config", config_, "--workdir", workdir_.string()};
    if (c.args[0] != "--rehearse")
      args.insert(args.end(), {"--unit", "127.0.0.1:1", "--rounds", "0"});
    args.insert(args.end(), c.args.begin(), c.args.end());
    const HostRun run = RunHost(args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Files(), before);
  }
}

// The documented restart appends to the history the cache is read from.
TEST_F(OutputsApart, TheHistoryMayBeTheCacheItRestartsFrom) {
  const std::string port = StartSimulator();
  std::vector<std::string> args = Polling(port, "2");
  args.insert(args.end(), {"--history", history_.string(), "--cache", history_.string()});
  fs::remove(history_);
  ASSERT_EQ(RunHost(args).status, 0);
  const HostRun again = RunHost(args);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("restored the last record of " + history_.string()), std::string::npos)
      << again.out;
}

}  // namespace

}  // namespace runnertest
