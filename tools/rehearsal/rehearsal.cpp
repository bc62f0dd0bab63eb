#include "tools/rehearsal/rehearsal.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/smd_controller.h"
#include "tools/desk/output_file.h"
#include "tools/desk/same_file.h"
#include "tools/fieldsim/field_unit_server.h"
#include "tools/fieldsim/replay_source.h"
#include "tools/rehearsal/gnuplot_process.h"
#include "tools/rehearsal/picture_value_names.h"
#include "tools/rehearsal/rehearsal_picture.h"
#include "tools/rehearsal/rehearsal_recorder.h"
#include "tools/rehearsal/rehearsal_report.h"
#include "tools/rehearsal/rehearsal_run.h"
#include "tools/rehearsal/threshold_settings.h"
#include "tools/runner/config.h"
#include "tools/runner/driven_device.h"
#include "tools/runner/driver.h"
#include "tools/runner/exit_status.h"
#include "tools/runner/host_bridge.h"
#include "tools/runner/output.h"
#include "tools/runner/stdout_diversion.h"
#include "tools/runner/stop_signal.h"

namespace runner {

namespace {

// The port the configuration names when the records are restored: no
// connection is made to it.
constexpr std::uint16_t kRestoreUnitPort = 1502;

std::shared_ptr<fieldsim::ReplaySource> OpenReplay(const Options& options) {
  std::vector<std::string> warnings;
  try {
    std::shared_ptr<fieldsim::ReplaySource> source =
        fieldsim::ReplaySource::Open({options.rehearse, options.device, false}, warnings);
    for (const std::string& warning : warnings) PrintWarning(warning);
    return source;
  } catch (const desk::Failure& e) {
    for (const std::string& warning : warnings) PrintWarning(warning);
    throw desk::Failure(kExitUsage, std::string("--rehearse: ") + e.what());
  }
}

std::unique_ptr<fieldsim::FieldUnitServer> StartReplay(
    const std::shared_ptr<fieldsim::ReplaySource>& source) {
  fieldsim::Options options;
  options.bind = "127.0.0.1";
  options.port = 0;
  options.log_requests = false;
  options.per_connection = source;
  options.register_count = source->RegisterCount();
  try {
    return std::make_unique<fieldsim::FieldUnitServer>(options);
  } catch (const std::exception& e) {
    throw desk::Failure(
        kExitPlugin, "the rehearsal's field-unit simulator cannot start: " + std::string(e.what()));
  }
}

Json::Value LoadDevice(const Options& options, const Endpoint& unit) {
  const Configuration config = LoadConfig(options.config, unit);
  for (const std::string& warning : config.warnings) PrintWarning(warning);
  return config.devices.front();
}

std::optional<std::string> CheckGnuplot(const Options& options) {
  if (options.picture.empty()) return std::nullopt;
  std::optional<std::string> gnuplot = FindGnuplot();
  if (!gnuplot) {
    throw desk::Failure(
        kExitUsage, "--picture needs gnuplot (Debian package gnuplot-nox), which is not on PATH");
  }
  return gnuplot;
}

// The loader's own diagnostic lines would read as the device's: dropped.
std::map<std::string, std::vector<ThresholdLimit>> ReadLimits(const Json::Value& config) {
  const StdoutDiversion quiet("");
  try {
    return ConfiguredThresholds(config);
  } catch (const std::exception& e) {
    throw desk::Failure(kExitUsage,
                        "the configuration's thresholdSetting: " + std::string(e.what()));
  }
}

// The outputs a rehearsal writes, opened before the replay so that a path
// that cannot be written is found before the work: each beside its name,
// put in place only at the end of a rehearsal that succeeded.
struct RehearsalOutputs {
  desk::OutputFile csv;
  std::ofstream csv_stream;
  desk::OutputFile picture;
};

// An output that is one of the inputs (or another output) would destroy it.
void CheckOutputsApart(const Options& options) {
  const std::vector<std::pair<const char*, const std::string*>> outputs = {
      {"--csv", &options.csv},
      {"--plugin-log", &options.plugin_log},
      {"--picture", &options.picture}};
  std::vector<std::string> inputs = {options.rehearse, options.config, options.map, options.events,
                                     options.plugin};
  for (const auto& [option, path] : outputs) {
    if (path->empty()) continue;
    const std::string input = desk::InputAt(*path, inputs);
    if (!input.empty())
      throw desk::Failure(kExitUsage, desk::OutputIsInputError(option, *path, input));
    for (const auto& [other, other_path] : outputs) {
      const bool same = std::filesystem::path(*other_path).lexically_normal() ==
                            std::filesystem::path(*path).lexically_normal() ||
                        desk::SameFile(*other_path, *path);
      if (other != option && !other_path->empty() && same) {
        throw desk::Failure(kExitUsage, std::string(option) + " and " + other + " name one file, " +
                                            *path + "; give each its own");
      }
    }
    inputs.push_back(*path);
  }
}

// An output the command line names that cannot be made: a usage error
// that names its option.
desk::OutputFile OpenOutput(const char* option, const std::string& path) {
  try {
    return desk::OutputFile::Open(path);
  } catch (const desk::Failure& e) {
    throw desk::Failure(kExitUsage, std::string(option) + ": " + e.what());
  }
}

void OpenOutputs(const Options& options, RehearsalOutputs& outputs) {
  if (!options.csv.empty()) {
    outputs.csv = OpenOutput("--csv", options.csv);
    outputs.csv_stream.open(outputs.csv.WritePath(), std::ios::binary | std::ios::trunc);
    outputs.csv_stream << TimelineCsvHeader();
  }
  if (!options.picture.empty()) outputs.picture = OpenOutput("--picture", options.picture);
}

void CommitCsv(const Options& options, RehearsalOutputs& outputs) {
  if (options.csv.empty()) return;
  outputs.csv_stream.close();
  if (!outputs.csv_stream) {
    outputs.csv.Discard();
    throw desk::Failure(kExitPlugin, options.csv + ": could not write the timeline");
  }
  outputs.csv.Commit();
}

// What the picture says of the device and its values.
struct PictureNames {
  std::string device;  // "data id 5156 at 192.168.1.20:502", as configured
  std::optional<registermap::RegisterMap> map;
  std::map<std::string, std::string> value_names;  // of signals in mode 1
};

// The device as its configuration names it, before the replay's unit
// replaced its own; the register map that --map or its configuration names
// ("appSetting"."register_map", from the working directory, as the device
// reads it), for the units and descriptions of its values.
PictureNames NamesForPicture(const Options& options, const Json::Value& config,
                             const registermap::RegisterMap* map, const std::string& device_type) {
  PictureNames names;
  names.value_names = SignalFileValueNames(config, device_type);
  try {
    names.device = DeviceIdentity(LoadConfig(options.config).devices.front());
  } catch (const desk::Failure&) {
    // The configuration without the replay's unit: named by its data id.
    names.device = "data id " + config.get("data_id", "").asString();
  }
  if (map != nullptr) {
    names.map = *map;
    return names;
  }
  const Json::Value path = config.get("appSetting", Json::Value()).get("register_map", "");
  if (!path.isString() || path.asString().empty()) return names;
  registermap::RegisterMapResult loaded = registermap::LoadRegisterMap(path.asString());
  if (!loaded.ok) {
    PrintWarning("the picture shows no units: register map " + loaded.error);
    return names;
  }
  names.map = std::move(loaded.map);
  return names;
}

void DrawPicture(const std::string& gnuplot, const Options& options, RehearsalOutputs& outputs,
                 const RehearsalTimeline& timeline,
                 const std::map<std::string, std::vector<ThresholdLimit>>& limits,
                 const PictureNames& names) {
  const std::vector<PicturePanel> panels =
      PicturePanels(timeline, limits, names.map ? &*names.map : nullptr, names.value_names);
  if (panels.empty()) {
    outputs.picture.Discard();
    throw desk::Failure(kExitPlugin,
                        options.picture + ": not drawn: no signal had a value in the rehearsal");
  }
  const std::string title = "Rehearsal of " + names.device + ", " +
                            StampText(timeline.First().value_or(0)) + " to " +
                            StampText(timeline.Last().value_or(0));
  DrawWithGnuplot(
      gnuplot,
      GnuplotScript(panels, title,
                    std::make_pair(timeline.First().value_or(0), timeline.Last().value_or(0))),
      outputs.picture);
}

// The status follows the records published: a rehearsal in which a record
// did not go out (another type's records, a plug-in that failed) did not
// show what the settings do with it.
int PublishedStatus(RehearsalRun& run) {
  const RehearsalTimeline& timeline = run.Timeline();
  if (timeline.Published() == 0) {
    run.Line("rehearsal: no record was published; nothing was rehearsed");
    return kExitPlugin;
  }
  if (timeline.Published() < timeline.Rounds()) {
    run.Line("rehearsal: " + std::to_string(timeline.Rounds() - timeline.Published()) + " of " +
             std::to_string(timeline.Rounds()) + " records were not published");
    return kExitPlugin;
  }
  return run.Complete() ? kExitOk : kExitPlugin;
}

}  // namespace

int Rehearse(const Options& options, EventsFile* events, const registermap::RegisterMap* map) {
  // Before the first line, so that a signal after it always stops cleanly.
  InstallStopHandlers();
  CheckOutputsApart(options);
  const std::optional<std::string> gnuplot = CheckGnuplot(options);
  const std::shared_ptr<fieldsim::ReplaySource> source = OpenReplay(options);
  // The restore path needs no unit; the configuration's is replaced all
  // the same, so that the device is the one a Modbus replay polls.
  const std::unique_ptr<fieldsim::FieldUnitServer> server =
      options.over_modbus ? StartReplay(source) : nullptr;
  const Json::Value config =
      LoadDevice(options, Endpoint{"127.0.0.1", server ? server->port() : kRestoreUnitPort});
  RehearsalOutputs outputs;
  OpenOutputs(options, outputs);
  PrintHostLine("rehearsal: " + std::to_string(source->FrameCount()) + " records of device " +
                source->Device() + " from " + options.rehearse);

  const StdoutDiversion terminal(options.plugin_log);
  // Read as the plug-in reads them, before any host call is observed.
  const std::map<std::string, std::vector<ThresholdLimit>> limits = ReadLimits(config);
  HostBridge bridge(events, nullptr, map);
  LoadedPlugin plugin = LoadPlugin(options.plugin);
  EnterWorkdir(options.workdir);
  RehearsalRecorder recorder;
  RehearsalRun run(*source, terminal, options.csv.empty() ? nullptr : &outputs.csv_stream);
  std::string device_type;  // for the signal file the picture reads
  {
    DrivenDevice device(0, config);
    device.Create(ProviderOf(plugin, device, config), options.plugin, bridge);
    device.Init(std::make_shared<SMDController>());
    device.InitSetting();
    device_type = device.DeviceType();
    if (options.over_modbus) {
      run.OverModbus(device, bridge, recorder);
    } else {
      run.ByRestore(device, bridge, recorder, options.rehearse);
    }
  }
  if (run.Checks() == 0) {
    run.Line("rehearsal: the plug-in's checks made no host call in " +
             std::to_string(run.Timeline().Rounds()) +
             " rounds: the device has no values to check (its configuration names no"
             " \"register_map\" in \"appSetting\" and its type gives none)");
  }
  for (const std::string& line : RehearsalSummary(run.Timeline())) run.Line(line);
  const int status = PublishedStatus(run);
  if (status != kExitOk) {
    // A failed rehearsal keeps the files of an earlier one.
    if (!options.csv.empty() || gnuplot) {
      PrintMessage("the rehearsal failed: its CSV and picture are not written");
    }
    return status;
  }
  CommitCsv(options, outputs);
  if (gnuplot) {
    DrawPicture(*gnuplot, options, outputs, run.Timeline(), limits,
                NamesForPicture(options, config, map, device_type));
  }
  return status;
}

}  // namespace runner
