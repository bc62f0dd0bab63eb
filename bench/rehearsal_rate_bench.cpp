// The rehearsal's rate: a day at one record a second (86,400 records, or
// --records N spread over the day) replayed through the plug-in by
// meltrix7c-host --rehearse, timed from start to exit. Pin it to one core
// with taskset; the runner, its simulator and the plug-in share it.
//
//   taskset -c 0 build-bench/bench/rehearsal_rate_bench [--records N] [--plugin FILE]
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

struct Args {
  int records = rehearsal_test::kDaySeconds;
  std::string plugin = MELTRIX_BENCH_PLUGIN;
};

bool Parse(int argc, char** argv, Args& args) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--records") {
      args.records = std::atoi(argv[i + 1]);
    } else if (option == "--plugin") {
      args.plugin = argv[i + 1];
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && args.records > 0 && args.records <= rehearsal_test::kDaySeconds;
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  if (!Parse(argc, argv, args)) {
    std::cerr << "usage: " << argv[0] << " [--records N (1 to 86400)] [--plugin FILE]\n";
    return 2;
  }
  const testsupport::TempDir dir;
  const std::filesystem::path history = dir.path() / "day.bin";
  rehearsal_test::WriteDay(history, rehearsal_test::kDaySeconds / args.records, 0x1234abcdU);
  const std::filesystem::path config = dir.Write("config.json", kConfig);
  const std::filesystem::path out = dir.path() / "out.txt";

  const std::vector<std::string> command = {MELTRIX_HOST_PATH,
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
  std::printf("%d records in %.1f s: %.0f records/s (user %.1f s, system %.1f s)\n", args.records,
              seconds, args.records / seconds, cpu(usage.ru_utime), cpu(usage.ru_stime));
  return 0;
}
