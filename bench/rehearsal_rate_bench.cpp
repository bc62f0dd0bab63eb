// The rehearsal's rate: a month at one record a second (2,592,000 records,
// or --records N, one a second from 2026-12-18T00:00:00) rehearsed through
// the plug-in by meltrix7c-host --rehearse, timed from start to exit, with
// the runner's peak memory; a month restored is weighed against its target
// (kMonthTargetSeconds). By default each record is restored through
// LoadFromCache; --over-modbus serves it over loopback Modbus TCP instead
// (the runner, its simulator and the plug-in then share the core). Pin it
// to one core with taskset.
//
// --against-raw PAIRS weighs the Modbus path against raw libmodbus: in
// PAIRS pairs, one after the other, the same records served by the same
// replay to a loop of raw libmodbus rounds in this process (connect, the
// nine reads of meltrix7c_1's table, close), then rehearsed over Modbus;
// each side's processor time (user and system, the simulator's threads
// included) per record, and the median ratio of the pairs.
//
//   taskset -c 0 build-bench/bench/rehearsal_rate_bench [--records N] [--over-modbus]
//       [--against-raw PAIRS] [--plugin FILE]
#include <fcntl.h>
#include <modbus.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bench/raw_round.h"
#include "modbus-device/modbus_context.h"
#include "plugin/meltrix7c_1_data.h"
#include "tests/rehearsal/day_history.h"
#include "tests/support/temp_dir.h"
#include "tools/field-unit-server/field_unit_server.h"
#include "tools/field-unit-server/replay_source.h"
#include "tools/history-file/history_survey.h"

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
constexpr long kPairedRecords = 20000;  // the default of --against-raw
constexpr int kMaxPairs = 99;
constexpr std::uint32_t kKey = 0x1234abcdU;
// What a month restored may take on one core of the reference machine.
constexpr double kMonthTargetSeconds = 15.0;

struct Args {
  long records = kMonth;
  bool records_given = false;
  bool over_modbus = false;
  int pairs = 0;  // --against-raw
  std::string plugin = MELTRIX_BENCH_PLUGIN;
};

bool Parse(int argc, char** argv, Args& args) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--over-modbus") {
      args.over_modbus = true;
    } else if (option == "--records" && i + 1 < argc) {
      args.records = std::atol(argv[++i]);
      args.records_given = true;
    } else if (option == "--against-raw" && i + 1 < argc) {
      args.pairs = std::atoi(argv[++i]);
      if (args.pairs < 1 || args.pairs > kMaxPairs) return false;
    } else if (option == "--plugin" && i + 1 < argc) {
      args.plugin = argv[++i];
    } else {
      return false;
    }
  }
  if (args.pairs > 0) {
    args.over_modbus = true;
    if (!args.records_given) args.records = kPairedRecords;
  }
  return args.records > 0 && args.records <= kMaxRecords;
}

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

struct Cost {
  double wall = 0;
  double user = 0;
  double system = 0;
  double Processor() const { return user + system; }
};

struct Rehearsal {
  bool ok = false;
  Cost cost;
  long peak_kib = 0;
  std::string out;
};

Rehearsal Rehearse(const Args& args, const testsupport::TempDir& dir,
                   const std::filesystem::path& history, const std::filesystem::path& config) {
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
  Rehearsal run;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, child_argv[0], &actions, nullptr, child_argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    run.out = "cannot start " + command[0] + "\n";
    return run;
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.cost.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cost.user = Seconds(usage.ru_utime);
  run.cost.system = Seconds(usage.ru_stime);
  run.peak_kib = usage.ru_maxrss;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::ifstream lines(out);
  for (std::string line; std::getline(lines, line);) run.out += line + "\n";
  return run;
}

// Every record of `history` served by the rehearsal's own replay, in this
// process, to a raw libmodbus round.
bool RawRounds(const std::filesystem::path& history, long records, Cost& cost) {
  std::vector<std::string> warnings;
  std::shared_ptr<fieldunitserver::ReplaySource> source;
  try {
    source = std::make_shared<fieldunitserver::ReplaySource>(
        historyfile::HistorySurvey::Open(history, "", warnings), false);
  } catch (const std::exception& e) {
    std::cerr << "cannot replay " << history << ": " << e.what() << "\n";
    return false;
  }
  fieldunitserver::Options options;
  options.log_requests = false;
  options.per_connection = source;
  options.register_count = source->RegisterCount();
  fieldunitserver::FieldUnitServer server(options);
  meltrix7c_1_Data_t record{};
  rusage before{};
  rusage after{};
  getrusage(RUSAGE_SELF, &before);
  const auto start = std::chrono::steady_clock::now();
  for (long n = 0; n < records; ++n) {
    if (!bench::RawRound(server.port(), record)) {
      std::cerr << "raw round " << n + 1 << " failed\n";
      return false;
    }
  }
  cost.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  getrusage(RUSAGE_SELF, &after);
  cost.user = Seconds(after.ru_utime) - Seconds(before.ru_utime);
  cost.system = Seconds(after.ru_stime) - Seconds(before.ru_stime);
  return true;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void PrintPerRecord(const char* what, const Cost& cost, long records) {
  const double n = static_cast<double>(records);
  std::printf("  %-26s %7.1f us processor (user %5.1f, system %5.1f), %7.1f us wall\n", what,
              cost.Processor() / n * 1e6, cost.user / n * 1e6, cost.system / n * 1e6,
              cost.wall / n * 1e6);
}

int AgainstRaw(const Args& args, const testsupport::TempDir& dir,
               const std::filesystem::path& history, const std::filesystem::path& config) {
  std::vector<double> processor;
  std::vector<double> wall;
  std::printf("%ld records a side, per record:\n", args.records);
  for (int pair = 1; pair <= args.pairs; ++pair) {
    Cost raw;
    if (!RawRounds(history, args.records, raw)) return 1;
    const Rehearsal rehearsal = Rehearse(args, dir, history, config);
    if (!rehearsal.ok) {
      std::cerr << rehearsal.out << "the rehearsal failed\n";
      return 1;
    }
    processor.push_back(rehearsal.cost.Processor() / raw.Processor());
    wall.push_back(rehearsal.cost.wall / raw.wall);
    std::printf("pair %d: %.3fx processor, %.3fx wall\n", pair, processor.back(), wall.back());
    PrintPerRecord("raw libmodbus round", raw, args.records);
    PrintPerRecord("rehearsed over Modbus", rehearsal.cost, args.records);
  }
  std::printf(
      "the Modbus path per record against a raw libmodbus round: %.3fx processor time, %.3fx "
      "wall time (medians of %d pairs)\n",
      Median(processor), Median(wall), args.pairs);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  if (!Parse(argc, argv, args)) {
    std::cerr << "usage: " << argv[0]
              << " [--records N (1 to 3456000)] [--over-modbus] [--against-raw PAIRS (1 to 99)]"
                 " [--plugin FILE]\n";
    return 2;
  }
  const testsupport::TempDir dir;
  const std::filesystem::path history = dir.path() / "day.bin";
  rehearsal_test::WriteDay(history, 1, kKey, args.records);
  const std::filesystem::path config = dir.Write("config.json", kConfig);
  if (args.pairs > 0) return AgainstRaw(args, dir, history, config);

  const Rehearsal run = Rehearse(args, dir, history, config);
  std::cout << run.out;
  if (!run.ok) {
    std::cerr << "the rehearsal failed\n";
    return 1;
  }
  std::printf(
      "%ld records (%s) in %.1f s: %.0f records/s (user %.1f s, system %.1f s), peak memory "
      "%ld KiB\n",
      args.records, args.over_modbus ? "over Modbus" : "restored", run.cost.wall,
      static_cast<double>(args.records) / run.cost.wall, run.cost.user, run.cost.system,
      run.peak_kib);
  if (args.records == kMonth && !args.over_modbus) {
    std::printf("a month restored: %.1f s against a target of %.0f s on one core: %s\n",
                run.cost.wall, kMonthTargetSeconds,
                run.cost.wall < kMonthTargetSeconds ? "within it" : "over it");
  }
  return 0;
}
