// meltrix7c-host: loads the plug-in file as the host framework does and
// drives its devices against a field unit or the built-in simulator.
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tools/host-runner/config.h"
#include "tools/host-runner/demo.h"
#include "tools/host-runner/driver.h"
#include "tools/host-runner/events.h"
#include "tools/host-runner/history.h"
#include "tools/host-runner/options.h"
#include "tools/host-runner/plugin_library.h"
#include "tools/host-runner/stop_signal.h"
#include "unidata/log_line.h"

namespace {

constexpr const char* kProgram = "meltrix7c-host";

void Message(const std::string& text) {
  std::cerr << (std::string(kProgram) + ": " + text + "\n") << std::flush;
}

// Paths are the user's, relative to where the program was started, also
// when --workdir moves the plug-in elsewhere.
void MakeAbsolute(std::string& path) {
  if (!path.empty()) path = std::filesystem::absolute(path).lexically_normal().string();
}

int Run(runner::Options options) {
  for (std::string* path : {&options.plugin, &options.config, &options.workdir, &options.events,
                            &options.history, &options.cache}) {
    MakeAbsolute(*path);
  }

  std::string error;
  std::unique_ptr<runner::Demo> demo;
  if (options.demo) {
    demo = runner::Demo::Start(options.workdir.empty(), error);
    if (!demo) {
      Message(error);
      return runner::kExitPlugin;
    }
    options.unit = demo->Unit();
    if (options.workdir.empty()) options.workdir = demo->Workdir().string();
    unidata::LogLine("[host] demo: field-unit simulator listening on " + options.unit->host + ":" +
                     std::to_string(options.unit->port) +
                     " (registers 0, 1 and 181 count up every second)");
    unidata::LogLine("[host] demo: working directory " + options.workdir);
  }

  if (options.unit) {
    const std::optional<std::string> ip = runner::ResolveIpv4(options.unit->host, error);
    if (!ip) {
      Message("--unit: " + error);
      return runner::kExitUsage;
    }
    options.unit->host = *ip;
  }
  const runner::ConfigResult config =
      options.demo && options.config.empty()
          ? runner::ParseConfig(runner::Demo::ConfigText(), runner::Demo::ConfigName(),
                                options.unit)
          : runner::LoadConfig(options.config, options.unit);
  if (!config.ok) {
    Message(config.error);
    return runner::kExitUsage;
  }
  for (const std::string& warning : config.warnings) Message("warning: " + warning);

  runner::RunPlan plan;
  plan.devices = config.devices;
  plan.workdir = options.workdir;
  plan.rounds = options.rounds;
  plan.interval_ms = options.interval_ms;
  plan.seconds = options.seconds;
  plan.registers = options.registers;
  plan.quiet = options.quiet;
  plan.plugin_path = options.plugin.empty() ? runner::DefaultPluginPath() : options.plugin;

  if (!options.cache.empty()) {
    const runner::HistoryRead cache = runner::ReadHistory(options.cache);
    if (cache.missing) {
      Message("warning: " + cache.error + "; starting without a cached record");
    } else if (!cache.ok) {
      Message(cache.error);
      return runner::kExitUsage;
    }
    for (const std::string& warning : cache.scan.warnings) Message("warning: " + warning);
    for (const auto& [index, record] : cache.scan.last_record) {
      if (index >= 0 && static_cast<std::size_t>(index) < plan.devices.size()) {
        plan.cached[index] = record;
      } else {
        Message("warning: " + options.cache + ": records of device " + std::to_string(index) +
                " are ignored; " + std::to_string(plan.devices.size()) +
                " device(s) are configured");
      }
    }
    if (cache.ok && cache.scan.last_record.empty()) {
      Message("warning: " + options.cache + ": no complete record; starting without one");
    }
    plan.cache_name = options.cache;
  }

  std::unique_ptr<runner::EventsFile> events;
  if (!options.events.empty()) {
    events = runner::EventsFile::Open(options.events, error);
    if (!events) {
      Message(error);
      return runner::kExitUsage;
    }
    plan.events = events.get();
  }
  std::unique_ptr<runner::HistoryFile> history;
  if (!options.history.empty()) {
    std::vector<std::string> warnings;
    history = runner::HistoryFile::Open(options.history, error, warnings);
    for (const std::string& warning : warnings) Message("warning: " + warning);
    if (!history) {
      Message(error);
      return runner::kExitUsage;
    }
    plan.history = history.get();
  }

  runner::InstallStopHandlers();
  return runner::Drive(plan);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const runner::ParseResult parsed = runner::ParseOptions(args);
  if (!parsed.ok) {
    std::cerr << (std::string(kProgram) + ": " + parsed.error + "\nTry '" + kProgram +
                  " --help'.\n")
              << std::flush;
    return runner::kExitUsage;
  }
  if (parsed.options.help) {
    std::cout << runner::Usage(kProgram) << std::flush;
    return runner::kExitOk;
  }
  if (parsed.options.version) {
    std::cout << (std::string(kProgram) + " " + MELTRIX_VERSION + "\n") << std::flush;
    return runner::kExitOk;
  }
  try {
    return Run(parsed.options);
  } catch (const std::exception& e) {
    Message(e.what());
    return runner::kExitPlugin;
  }
}
