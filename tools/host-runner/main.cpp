// meltrix7c-host: loads the plug-in file as the host framework does and
// drives its devices against a field unit or the built-in simulator.
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "tools/desk/exit_status.h"
#include "tools/desk/failure.h"
#include "tools/desk/program.h"
#include "tools/field-unit-server/register_pattern.h"
#include "tools/history-file/frame_codec.h"
#include "tools/history-file/history_appender.h"
#include "tools/host-runner/command_line.h"
#include "tools/host-runner/default_plugin.h"
#include "tools/host-runner/demo.h"
#include "tools/live-page/live_page.h"
#include "tools/register-map/device_map.h"
#include "tools/rehearsal/rehearsal.h"
#include "tools/runner/cached_records.h"
#include "tools/runner/config.h"
#include "tools/runner/config_check.h"
#include "tools/runner/configuration_findings.h"
#include "tools/runner/driver.h"
#include "tools/runner/events.h"
#include "tools/runner/files_of_run.h"
#include "tools/runner/history_scan.h"
#include "tools/runner/output.h"
#include "tools/runner/plugin_library.h"
#include "tools/runner/run_loop.h"
#include "tools/runner/run_options.h"
#include "values/register_map.h"

namespace {

using runner::kProgramName;
using runner::PrintHostLine;
using runner::PrintWarning;

// Paths are the user's, relative to where the program was started, also
// when --workdir moves the plug-in elsewhere.
void MakePathsAbsolute(hostrunner::CommandLine& command_line) {
  runner::RunOptions& options = command_line.run;
  rehearsal::RehearsalOptions& rehearsal = command_line.rehearsal;
  for (std::string* path : {&options.plugin, &options.config, &options.workdir, &options.events,
                            &options.history, &options.cache, &options.map, &rehearsal.rehearse,
                            &rehearsal.csv, &rehearsal.picture, &options.plugin_log}) {
    if (!path->empty()) *path = std::filesystem::absolute(*path).lexically_normal().string();
  }
  if (options.plugin.empty()) options.plugin = hostrunner::DefaultPluginPath();
}

// The simulator in this process, polled in place of a configured unit.
std::unique_ptr<hostrunner::Demo> StartDemo(runner::RunOptions& options) {
  std::unique_ptr<hostrunner::Demo> demo = hostrunner::Demo::Start(options.workdir.empty());
  options.unit = demo->Unit();
  if (options.workdir.empty()) options.workdir = demo->Workdir().string();
  PrintHostLine("demo: field-unit simulator listening on " + options.unit->host + ":" +
                std::to_string(options.unit->port) + " (registers 0, 1 and " +
                std::to_string(fieldunitserver::kRegisterCount - 1) + " count up every second)");
  PrintHostLine("demo: working directory " + options.workdir);
  return demo;
}

void ResolveUnit(runner::RunOptions& options) {
  if (!options.unit) return;
  try {
    options.unit->host = runner::ResolveIpv4(options.unit->host);
  } catch (const desk::Failure& e) {
    throw desk::Failure(e.Status(), std::string("--unit: ") + e.what());
  }
}

// The configuration's devices, after the findings of its own text, said
// once as the run begins; a demo without --config polls the shipped
// example's. The findings of what each device says as it is set up come
// when the run sets it up (`checked`).
std::vector<Json::Value> LoadDevices(const runner::RunOptions& options, bool demo,
                                     runner::CheckedConfiguration& checked) {
  const bool demo_config = demo && options.config.empty();
  const runner::Configuration config =
      demo_config ? runner::ParseConfig(hostrunner::Demo::ConfigText(),
                                        hostrunner::Demo::ConfigName(), options.unit)
                  : runner::LoadConfig(options.config, options.unit);
  runner::ConfigurationRequest request{options.config, std::nullopt, options.unit};
  if (demo_config) {
    request.config = hostrunner::Demo::ConfigName();
    request.text = hostrunner::Demo::ConfigText();
  }
  runner::Findings findings;
  checked = runner::ReadCheckedConfiguration(request, findings);
  runner::WarnFindings(findings);
  return config.devices;
}

// --check: the findings on standard output, one line each; the status says
// whether there were any. Whatever keeps the check from its end is a file
// that cannot be read or used (status 2), so that status 1 means findings.
int Check(const runner::RunOptions& options) {
  runner::Findings findings;
  try {
    findings = runner::CheckConfiguration(
        {options.config, std::nullopt, options.plugin, options.workdir, std::nullopt});
  } catch (const desk::Failure& e) {
    throw desk::Failure(desk::kExitUsage, e.what());
  }
  std::string lines;
  for (const runner::Finding& finding : findings) lines += runner::FindingLine(finding) + "\n";
  std::cout << lines << std::flush;
  return findings.empty() ? desk::kExitOk : desk::kExitFailed;
}

// The last record of each configured device in the cache file.
std::map<int, std::vector<unsigned char>> ReadCache(const std::string& path,
                                                    const std::vector<Json::Value>& devices) {
  if (path.empty()) return {};
  // Only the configured devices' records are kept while reading.
  std::set<std::uint32_t> keys;
  for (const Json::Value& device : devices) {
    keys.insert(historyfile::DeviceKey(runner::DeviceIdentity(device)));
  }
  runner::HistoryScan cache;
  bool missing = false;
  try {
    cache = runner::ReadHistory(
        path,
        [&keys, &devices](bool keyed, std::uint32_t device) {
          // A keyed frame is kept when its key belongs to a configured device. An earlier frame
          // names only a position, so with three devices the indexes 0 to 2 are kept.
          return keyed ? keys.count(device) != 0 : device < devices.size();
        },
        &missing);
  } catch (const desk::Failure& e) {
    // Only a missing file is forgiven, with a warning and an empty result; other failures go on to
    // main and end the program.
    if (!missing) throw;
    PrintWarning(std::string(e.what()) + "; starting without a cached record");
    return {};
  }
  for (const std::string& warning : cache.warnings) PrintWarning(warning);
  if (cache.intact == 0) {
    PrintWarning(path + ": no complete record; starting without one");
    return {};
  }
  runner::CachedRecords chosen = runner::ChooseCachedRecords(cache, devices, path);
  for (const std::string& warning : chosen.warnings) PrintWarning(warning);
  // A member of a local object is not moved by a plain return, so without std::move the whole map
  // would be copied.
  return std::move(chosen.by_index);
}

std::optional<values::RegisterMap> LoadMap(const std::string& path) {
  if (path.empty()) return std::nullopt;
  values::RegisterMapResult loaded = registermap::ReadDeviceMap(path);
  if (!loaded.ok) throw desk::Failure(desk::kExitUsage, loaded.error);
  return std::move(loaded.map);
}

std::unique_ptr<runner::EventsFile> OpenEvents(const std::string& path) {
  // Null stands for "no events file", and WarnLostEvents accepts it.
  if (path.empty()) return nullptr;
  return runner::EventsFile::Open(path);
}

// Opened before anything else is written: a file that another runner
// appends to ends the program before it polls or touches other files.
std::unique_ptr<historyfile::HistoryAppender> OpenHistory(const std::string& path) {
  if (path.empty()) return nullptr;
  std::vector<std::string> warnings;
  std::unique_ptr<historyfile::HistoryAppender> history =
      historyfile::HistoryAppender::Open(path, warnings);
  for (const std::string& warning : warnings) PrintWarning(warning);
  return history;
}

// Says how many events did not reach the events file; true when any did not.
bool WarnLostEvents(const runner::EventsFile* events) {
  if (events == nullptr || events->Lost() == 0) return false;
  PrintWarning(events->Path() + ": " + std::to_string(events->Lost()) +
               " events could not be written whole and are not in the file");
  return true;
}

// The live page (--serve) on the run's loop. Made before the loop runs and
// destroyed after it stopped: its handlers never outlive it.
struct ServedPage {
  std::unique_ptr<livepage::LivePage> page;

  void Start(boost::asio::io_context& io, const hostrunner::CommandLine& options,
             const std::optional<values::RegisterMap>& map) {
    if (!options.serve) return;
    page =
        std::make_unique<livepage::LivePage>(io, *options.serve, map, livepage::DefaultChartPath());
    PrintHostLine("page: serving " + page->Url() +
                  (page->HasChart() ? ""
                                    : " (without charts: " + livepage::DefaultChartPath() +
                                          " cannot be read; install libjs-chart.js)"));
  }
  runner::RunObserver* Feed() { return page ? &page->Feed() : nullptr; }
};

int Run(hostrunner::CommandLine command_line) {
  MakePathsAbsolute(command_line);
  runner::RunOptions& options = command_line.run;
  const rehearsal::RehearsalOptions& rehearsing = command_line.rehearsal;
  // The run's one event loop, with the stop signals and their watchdog:
  // from the first call into the plug-in and outliving the last, its destructors'
  // included, so that a stop leaves a call that does not return.
  boost::asio::io_context io;
  ServedPage served;
  runner::RunLoop loop(io);
  if (command_line.check) return Check(options);
  // Before any file is opened: no output may name an input or another output.
  (rehearsing.rehearse.empty() ? runner::FilesOfRun(options, command_line.demo)
                               : rehearsal::FilesOfRehearsal(options, rehearsing))
      .Check();
  if (!rehearsing.rehearse.empty()) {
    const std::optional<values::RegisterMap> map = LoadMap(options.map);
    const std::unique_ptr<runner::EventsFile> events = OpenEvents(options.events);
    served.Start(io, command_line, map);
    return rehearsal::Rehearse(options, rehearsing, events.get(), map ? &*map : nullptr,
                               served.Feed());
  }
  const std::unique_ptr<hostrunner::Demo> demo = command_line.demo ? StartDemo(options) : nullptr;
  ResolveUnit(options);

  runner::RunPlan plan;
  plan.devices = LoadDevices(options, command_line.demo, plan.checked);
  plan.cached = ReadCache(options.cache, plan.devices);
  const std::optional<values::RegisterMap> map = LoadMap(options.map);
  plan.map = map ? &*map : nullptr;
  const std::unique_ptr<historyfile::HistoryAppender> history = OpenHistory(options.history);
  const std::unique_ptr<runner::EventsFile> events = OpenEvents(options.events);
  plan.events = events.get();
  plan.history = history.get();
  served.Start(io, command_line, map);
  plan.observer = served.Feed();
  plan.options = std::move(options);

  int status = desk::kExitOk;
  try {
    status = runner::Drive(plan, loop);
  } catch (const desk::Failure&) {
    WarnLostEvents(events.get());
    throw;
  }
  if (WarnLostEvents(events.get())) return status == desk::kExitOk ? desk::kExitFailed : status;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return desk::RunProgram(runner::kOutput, [&] {
    const hostrunner::CommandLine command_line = hostrunner::ParseCommandLine(args);
    if (command_line.answer) return desk::PrintAnswer(std::cout, *command_line.answer);
    return Run(command_line);
  });
}
