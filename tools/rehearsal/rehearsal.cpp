#include "tools/rehearsal/rehearsal.h"

#include <csignal>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/smd_controller.h"
#include "modbus-device/device_values.h"
#include "modbus-device/line_prefix.h"
#include "tools/desk/exit_status.h"
#include "tools/desk/failure.h"
#include "tools/desk/output_file.h"
#include "tools/desk/terminal_text.h"
#include "tools/field-unit-server/field_unit_server.h"
#include "tools/field-unit-server/replay_source.h"
#include "tools/history-file/history_survey.h"
#include "tools/register-map/device_map.h"
#include "tools/rehearsal/gnuplot_process.h"
#include "tools/rehearsal/rehearsal_picture.h"
#include "tools/rehearsal/rehearsal_recorder.h"
#include "tools/rehearsal/rehearsal_report.h"
#include "tools/rehearsal/rehearsal_run.h"
#include "tools/rehearsal/taken_records.h"
#include "tools/rehearsal/threshold_settings.h"
#include "tools/runner/config.h"
#include "tools/runner/config_check.h"
#include "tools/runner/configuration_findings.h"
#include "tools/runner/driven_device.h"
#include "tools/runner/driver.h"
#include "tools/runner/events_observer.h"
#include "tools/runner/files_of_run.h"
#include "tools/runner/host_bridge.h"
#include "tools/runner/output.h"
#include "tools/runner/plugin_output.h"
#include "tools/runner/set_up_findings.h"

namespace rehearsal {

namespace {

// The port the configuration names when the records are restored: no
// connection is made to it.
constexpr std::uint16_t kRestoreUnitPort = 1502;

// The history's one opening: the survey reads it through, and the
// rehearsal reads the device's records on from it.
historyfile::HistorySurvey SurveyHistory(const RehearsalOptions& options) {
  std::vector<std::string> warnings;
  try {
    historyfile::HistorySurvey history =
        historyfile::HistorySurvey::Open(options.rehearse, options.device, warnings);
    for (const std::string& warning : warnings) runner::PrintWarning(warning);
    return history;
  } catch (const desk::Failure& e) {
    for (const std::string& warning : warnings) runner::PrintWarning(warning);
    throw desk::Failure(desk::kExitUsage, std::string("--rehearse: ") + e.what());
  }
}

// The history rehearsed: read on by the rehearsal itself when restoring,
// served by the simulator's replay over Modbus.
struct RehearsedHistory {
  std::string device;
  std::size_t records = 0;
  std::optional<historyfile::HistorySurvey> restored;
  std::shared_ptr<fieldunitserver::ReplaySource> source;
  std::unique_ptr<fieldunitserver::FieldUnitServer> server;
};

std::unique_ptr<fieldunitserver::FieldUnitServer> StartReplay(
    const std::shared_ptr<fieldunitserver::ReplaySource>& source) {
  fieldunitserver::Options options;
  options.bind = "127.0.0.1";
  options.port = 0;
  options.log_requests = false;
  options.per_connection = source;
  options.register_count = source->RegisterCount();
  try {
    return std::make_unique<fieldunitserver::FieldUnitServer>(options);
  } catch (const std::exception& e) {
    throw desk::Failure(desk::kExitFailed, "the rehearsal's field-unit simulator cannot start: " +
                                               std::string(e.what()));
  }
}

// The history surveyed, and over Modbus its replay's server started.
RehearsedHistory OpenHistory(const RehearsalOptions& options) {
  RehearsedHistory history;
  historyfile::HistorySurvey surveyed = SurveyHistory(options);
  history.device = surveyed.Device();
  history.records = surveyed.FrameCount();
  if (options.over_modbus) {
    history.source = std::make_shared<fieldunitserver::ReplaySource>(std::move(surveyed), false);
    history.server = StartReplay(history.source);
  } else {
    history.restored.emplace(std::move(surveyed));
  }
  return history;
}

// The device to rehearse, of a configuration read once.
struct RehearsedDevice {
  Json::Value config;                    // as the replay's unit polls it
  std::string named;                     // "data id 5156 at 192.168.1.20:502", as configured
  runner::CheckedConfiguration checked;  // heard as the device is set up
};

// The device to rehearse, after the findings of the configuration's own
// text; those of what the device says come as it is set up.
RehearsedDevice LoadDevice(const runner::RunOptions& run, const runner::Endpoint& unit) {
  const std::string text = runner::ReadConfigText(run.config);
  RehearsedDevice device{runner::ParseConfig(text, run.config, unit).devices.front(), {}, {}};
  runner::Findings findings;
  device.checked = runner::ReadCheckedConfiguration({run.config, std::nullopt, unit}, findings);
  runner::WarnFindings(findings);
  try {
    device.named = runner::DeviceIdentity(runner::ParseConfig(text, run.config).devices.front());
  } catch (const desk::Failure&) {
    // The configuration without the replay's unit: named by its data id.
    device.named = "data id " + device.config.get("data_id", "").asString();
  }
  return device;
}

std::optional<std::string> CheckGnuplot(const RehearsalOptions& options) {
  if (options.picture.empty()) return std::nullopt;
  std::optional<std::string> gnuplot = FindGnuplot();
  if (!gnuplot) {
    throw desk::Failure(
        desk::kExitUsage,
        "--picture needs gnuplot (Debian package gnuplot-nox), which is not on PATH");
  }
  return gnuplot;
}

// The loader's own diagnostic lines would read as the device's: dropped.
std::map<std::string, std::vector<ThresholdLimit>> ReadLimits(const Json::Value& config) {
  const runner::PluginOutput quiet(std::cout, runner::PluginOutput::Destination::Nowhere());
  try {
    return ConfiguredThresholds(config);
  } catch (const std::exception& e) {
    throw desk::Failure(desk::kExitUsage,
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

// An output the command line names that cannot be made: a usage error
// that names its option.
desk::OutputFile OpenOutput(const char* option, const std::string& path) {
  try {
    return desk::OutputFile::Open(path);
  } catch (const desk::Failure& e) {
    throw desk::Failure(desk::kExitUsage, std::string(option) + ": " + e.what());
  }
}

void OpenOutputs(const RehearsalOptions& options, RehearsalOutputs& outputs) {
  if (!options.csv.empty()) {
    outputs.csv = OpenOutput("--csv", options.csv);
    outputs.csv_stream.open(outputs.csv.WritePath(), std::ios::binary | std::ios::trunc);
    outputs.csv_stream << TimelineCsvHeader();
  }
  if (!options.picture.empty()) outputs.picture = OpenOutput("--picture", options.picture);
}

void CommitCsv(const RehearsalOptions& options, RehearsalOutputs& outputs) {
  if (options.csv.empty()) return;
  outputs.csv_stream.close();
  if (!outputs.csv_stream) {
    outputs.csv.Discard();
    throw desk::Failure(desk::kExitFailed, options.csv + ": could not write the timeline");
  }
  outputs.csv.Commit();
}

// What the picture says of the device and its values.
struct PictureNames {
  std::string device;  // "data id 5156 at 192.168.1.20:502", as configured
  std::optional<values::RegisterMap> map;
};

// The device as its configuration names it, before the replay's unit
// replaced its own; the register map that --map or its configuration names
// (as the device reads it), for the units and descriptions of its values.
PictureNames NamesForPicture(const RehearsedDevice& device, const values::RegisterMap* map) {
  PictureNames names;
  names.device = device.named;
  if (map != nullptr) {
    names.map = *map;
    return names;
  }
  const Json::Value path =
      device.config.get("appSetting", Json::Value()).get(modbusdevice::kRegisterMapKey, "");
  if (!path.isString() || path.asString().empty()) return names;
  values::RegisterMapResult loaded = registermap::ReadDeviceMap(path.asString());
  if (!loaded.ok) {
    runner::PrintWarning("the picture shows no units: register map " + loaded.error);
    return names;
  }
  names.map = std::move(loaded.map);
  return names;
}

void DrawPicture(const std::string& gnuplot, const RehearsalOptions& options,
                 RehearsalOutputs& outputs, const RehearsalTimeline& timeline,
                 const std::map<std::string, std::vector<ThresholdLimit>>& limits,
                 const PictureNames& names) {
  const std::vector<PicturePanel> panels =
      PicturePanels(timeline, limits, names.map ? &*names.map : nullptr);
  if (panels.empty()) {
    outputs.picture.Discard();
    throw desk::Failure(desk::kExitFailed,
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

// Whether the plug-in's lines of InitSetting say that the device loaded a
// register map: after the start of the device's lines
// (modbusdevice::LinePrefix), "register map PATH: N values", or a signal
// the map in force lacks.
bool MapInForce(const std::vector<std::string>& said, const std::string& type,
                const Json::Value& config) {
  const std::string prefix =
      modbusdevice::LinePrefix(type, config["ip"].asString(), config["port"].asUInt());
  const std::string map_line = prefix + modbusdevice::kMapLineStart;
  const std::string signal_line = prefix + modbusdevice::kSignalLineStart;
  const std::string without = modbusdevice::kWithoutValues;
  for (const std::string& line : said) {
    if (line.rfind(signal_line, 0) == 0 &&
        line.find(modbusdevice::kNotInMap) != std::string::npos) {
      return true;
    }
    if (line.rfind(map_line, 0) != 0) continue;
    const bool refused = line.size() >= without.size() &&
                         line.compare(line.size() - without.size(), without.size(), without) == 0;
    if (!refused) return true;
  }
  return false;
}

// The summary's lines for each threshold signal that had no value in any
// published record: its thresholds never raised or cleared.
std::vector<std::string> SignalsWithoutValue(
    const RehearsalTimeline& timeline,
    const std::map<std::string, std::vector<ThresholdLimit>>& limits) {
  std::vector<std::string> lines;
  if (timeline.Published() == 0) return lines;
  for (const auto& [signal, kinds] : limits) {
    if (timeline.Samples().count(signal) != 0) continue;
    lines.push_back("signal " + desk::ShownText(signal) + ": no value in any of the " +
                    std::to_string(timeline.Published()) +
                    " records published: the device has no value of that name, so its "
                    "thresholds never raise (the names are the register map's)");
  }
  return lines;
}

// The status follows the records published: a rehearsal in which a record
// did not go out (another type's records, a plug-in that failed) did not
// show what the settings do with it.
int PublishedStatus(RehearsalRun& run) {
  const RehearsalTimeline& timeline = run.Timeline();
  if (timeline.Published() == 0) {
    run.Line("rehearsal: no record was published; nothing was rehearsed");
    return desk::kExitFailed;
  }
  if (timeline.Published() < timeline.Rounds()) {
    run.Line("rehearsal: " + std::to_string(timeline.Rounds() - timeline.Published()) + " of " +
             std::to_string(timeline.Rounds()) + " records were not published");
    return desk::kExitFailed;
  }
  return run.Complete() ? desk::kExitOk : desk::kExitFailed;
}

}  // namespace

int Rehearse(const runner::RunOptions& run_options, const RehearsalOptions& options,
             runner::EventsFile* events, const values::RegisterMap* map,
             runner::RunObserver* observer) {
  FilesOfRehearsal(run_options, options).Check();
  const std::optional<std::string> gnuplot = CheckGnuplot(options);
  RehearsedHistory history = OpenHistory(options);
  // The restore path needs no unit; the configuration's is replaced all
  // the same, so that the device is the one a Modbus replay polls.
  const RehearsedDevice rehearsed = LoadDevice(
      run_options,
      runner::Endpoint{"127.0.0.1", history.server ? history.server->port() : kRestoreUnitPort});
  const Json::Value& config = rehearsed.config;
  RehearsalOutputs outputs;
  OpenOutputs(options, outputs);
  runner::PrintHostLine("rehearsal: " + std::to_string(history.records) + " records of device " +
                        history.device + " from " + options.rehearse);

  // The plug-in's lines go to --plugin-log, or nowhere: the terminal shows
  // the timeline, and a refused record's line what the plug-in said to it.
  runner::PluginOutput lines(std::cout,
                             runner::PluginOutput::Destination::Of(true, run_options.plugin_log),
                             runner::kSetUpLinesHeard);
  // Read as the plug-in reads them, before any host call is observed.
  const std::map<std::string, std::vector<ThresholdLimit>> limits = ReadLimits(config);
  runner::EventsObserver logged(events, map);
  RehearsalRecorder recorder;
  runner::HostBridge bridge(lines, {&logged, &recorder, observer}, map);
  runner::LoadedPlugin plugin = runner::LoadPlugin(run_options.plugin);
  runner::EnterWorkdir(run_options.workdir);
  // The timeline shows each alarm change: the device's own line would
  // repeat it.
  bridge.ShowAlarms(false);
  bool map_in_force = false;
  std::optional<RehearsalRun> run;
  {
    runner::DrivenDevice device(0, config);
    Provider& provider = runner::ProviderOf(plugin, device, config);
    run.emplace(history.records, options.csv.empty() ? nullptr : &outputs.csv_stream,
                ProbeTakenRecords(provider, config));
    device.Create(provider, run_options.plugin, bridge);
    recorder.SetSignalNames(device.Names());
    map_in_force = MapInForce(runner::InitDevice(device, std::make_shared<SMDController>(),
                                                 bridge.Lines(), rehearsed.checked),
                              device.DeviceType(), config);
    bridge.NoteDevice(device.Index(), device.Facts());
    if (history.source) {
      run->OverModbus(*history.source, device, bridge, recorder);
    } else {
      run->ByRestore(*history.restored, device, bridge, recorder);
    }
  }
  // Without a record published, nothing was checked: the records' refusal
  // says why.
  if (run->Checks() == 0 && run->Timeline().Published() > 0 && !map_in_force) {
    run->Line("rehearsal: the plug-in's checks made no host call in " +
              std::to_string(run->Timeline().Rounds()) +
              " rounds: the device has no values to check (its configuration names no"
              " \"register_map\" in \"appSetting\" and its type gives none)");
  }
  // Beside the other signals' lines, before the reports'.
  std::vector<std::string> summary = RehearsalSummary(run->Timeline());
  const std::vector<std::string> without_value = SignalsWithoutValue(run->Timeline(), limits);
  summary.insert(summary.end() - (summary.empty() ? 0 : 1), without_value.begin(),
                 without_value.end());
  for (const std::string& line : summary) run->Line(line);
  int status = PublishedStatus(*run);
  if (status == desk::kExitOk && !without_value.empty()) status = desk::kExitFailed;
  if (status != desk::kExitOk) {
    // A failed rehearsal keeps the files of an earlier one.
    if (!options.csv.empty() || gnuplot) {
      runner::PrintMessage("the rehearsal failed: its CSV and picture are not written");
    }
    return status;
  }
  CommitCsv(options, outputs);
  if (gnuplot) {
    DrawPicture(*gnuplot, options, outputs, run->Timeline(), limits,
                NamesForPicture(rehearsed, map));
  }
  return status;
}

}  // namespace rehearsal
