// The rehearsal's rate: a month at one record a second (2,592,000 records,
// or --records N, one a second from 2026-12-18T00:00:00) rehearsed through
// the plug-in by meltrix7c-host --rehearse, timed from start to exit, with
// the runner's peak memory. By default each record is restored through
// LoadFromCache; --over-modbus serves it over loopback Modbus TCP instead
// (the runner, its simulator and the plug-in then share the core). Pin it
// to one core with taskset.
//
//   taskset -c 0 build-bench/bench/rehearsal_rate_bench [--records N] [--over-modbus]
//       [--plugin FILE]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tests/rehearsal/day_history.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

constexpr const char* kConfig = R"({"data_id": 5156, "ip": "127.0.0.1", "port": 1502,
  "appSetting": {"b_mode": 5},
  "thresholdSetting": {
    "warm": {"ID": "5156020", "SignalName": "reg_20", "UpValue": "2800",
             "UpReconverValue": "2400", "UpAlarmLevel": "2"},
    "battery": {"ID": "5156021", "SignalName": "reg_21", "LowValue": "4700",
                "LowReconverValue": "4750", "LowAlarmLevel": "1"}}})";

// A month at one record a second; the stamps run to the year's end and on.
constexpr long kMonth = 30L * rehearsal_test::kDaySeconds;
constexpr long kMaxRecords = 40L * rehearsal_test::kDaySeconds;

struct Args {
  long records = kMonth;
  bool over_modbus = false;
  std::string plugin = MELTRIX_BENCH_PLUGIN;
};

bool Parse(int argc, char** argv, Args& args) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--over-modbus") {
      args.over_modbus = true;
    } else if (option == "--records" && i + 1 < argc) {
      args.records = std::atol(argv[++i]);
    } else if (option == "--plugin" && i + 1 < argc) {
      args.plugin = argv[++i];
    } else {
      return false;
    }
  }
  return args.records > 0 && args.records <= kMaxRecords;
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  if (!Parse(argc, argv, args)) {
    std::cerr << "usage: " << argv[0]
              << " [--records N (1 to 3456000)] [--over-modbus] [--plugin FILE]\n";
    return 2;
  }
  const testsupport::TempDir dir;
  const std::filesystem::path history = dir.path() / "day.bin";
  rehearsal_test::WriteDay(history, 1, 0x1234abcdU, args.records);
  const std::filesystem::path config = dir.Write("config.json", kConfig);
  const std::filesystem::path out = dir.path() / "out.txt";

  std::vector<std::string> command = {MELTRIX_HOST_PATH,
                                      "--plugin",
                                      args.plugin,
                                      "--rehearse",
                                      history,
                                      "--config",
                                      config,
                                      "--workdir",
                                      dir.path(),
                                      "--csv",
                                      dir.path() / "timeline.csv"};
  if (args.over_modbus) command.emplace_back("--over-modbus");
  std::vector<char*> child_argv;
  for (const std::string& arg : command) child_argv.push_back(const_cast<char*>(arg.c_str()));
  child_argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);

  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  if (posix_spawn(&pid, child_argv[0], &actions, nullptr, child_argv.data(), environ) != 0) {
    std::cerr << "cannot start " << command[0] << "\n";
    return 1;
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::ifstream lines(out);
  for (std::string line; std::getline(lines, line);) std::cout << line << "\n";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::cerr << "the rehearsal failed\n";
    return 1;
  }
  const auto cpu = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  std::printf(
      "%ld records (%s) in %.1f s: %.0f records/s (user %.1f s, system %.1f s), peak memory "
      "%ld KiB\n",
      args.records, args.over_modbus ? "over Modbus" : "restored", seconds,
      static_cast<double>(args.records) / seconds, cpu(usage.ru_utime), cpu(usage.ru_stime),
      usage.ru_maxrss);
  return 0;
}
