#include "tools/rehearsal/rehearsal.h"

#include <csignal>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/smd_controller.h"
#include "tools/fieldsim/field_unit_server.h"
#include "tools/fieldsim/replay_source.h"
#include "tools/host-runner/config.h"
#include "tools/host-runner/driven_device.h"
#include "tools/host-runner/driver.h"
#include "tools/host-runner/exit_status.h"
#include "tools/host-runner/host_bridge.h"
#include "tools/host-runner/output.h"
#include "tools/host-runner/stdout_diversion.h"
#include "tools/host-runner/stop_signal.h"
#include "tools/rehearsal/rehearsal_picture.h"
#include "tools/rehearsal/rehearsal_recorder.h"
#include "tools/rehearsal/rehearsal_report.h"
#include "tools/rehearsal/threshold_settings.h"

namespace runner {

namespace {

// Rounds in a row that fetch no record before the rehearsal gives up: the
// plug-in does not reach the replay, and more rounds would not change that.
constexpr int kMaxRoundsWithoutRecord = 5;

std::shared_ptr<fieldsim::ReplaySource> OpenReplay(const Options& options) {
  std::string error;
  std::vector<std::string> warnings;
  std::shared_ptr<fieldsim::ReplaySource> source =
      fieldsim::ReplaySource::Open({options.rehearse, options.device, false}, error, warnings);
  for (const std::string& warning : warnings) PrintWarning(warning);
  if (!source) throw RunError(kExitUsage, "--rehearse: " + error);
  return source;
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
    throw RunError(kExitPlugin,
                   "the rehearsal's field-unit simulator cannot start: " + std::string(e.what()));
  }
}

Json::Value LoadDevice(const Options& options, const Endpoint& unit) {
  const ConfigResult config = LoadConfig(options.config, unit);
  if (!config.ok) throw RunError(kExitUsage, config.error);
  for (const std::string& warning : config.warnings) PrintWarning(warning);
  return config.devices.front();
}

std::optional<std::string> CheckGnuplot(const Options& options) {
  if (options.picture.empty()) return std::nullopt;
  std::optional<std::string> gnuplot = FindGnuplot();
  if (!gnuplot) {
    throw RunError(kExitUsage,
                   "--picture needs gnuplot (Debian package gnuplot-nox), which is not on PATH");
  }
  return gnuplot;
}

std::unique_ptr<std::ofstream> OpenCsv(const std::string& path) {
  if (path.empty()) return nullptr;
  auto out = std::make_unique<std::ofstream>(path, std::ios::binary | std::ios::trunc);
  if (!*out) throw RunError(kExitUsage, path + ": cannot write it");
  return out;
}

// The loader's own diagnostic lines would read as the device's: dropped.
std::map<std::string, std::vector<ThresholdLimit>> ReadLimits(const Json::Value& config) {
  const StdoutDiversion quiet("");
  try {
    return ConfiguredThresholds(config);
  } catch (const std::exception& e) {
    throw RunError(kExitUsage, "the configuration's thresholdSetting: " + std::string(e.what()));
  }
}

// Drives the device through every record of the replay, one round each.
class RehearsalRun {
 public:
  RehearsalRun(const fieldsim::ReplaySource& source, const StdoutDiversion& terminal)
      : source_(source), terminal_(terminal) {}

  void Rounds(DrivenDevice& device, const HostBridge& bridge, RehearsalRecorder& recorder) {
    int without_record = 0;
    while (served_ < source_.FrameCount() && StopSignal() == 0) {
      recorder.TakeRound();
      const RoundResult result = device.PollOnce(bridge);
      const RoundCalls calls = recorder.TakeRound();
      checks_ += static_cast<long>(calls.checks.size());
      const std::optional<fieldsim::ServedFrame> frame = source_.LastServed();
      if (!frame || frame->served == served_) {
        timeline_.AddFailedRound();
        if (source_.Exhausted()) {
          // The file lost records since it was counted, or could not be read on.
          const std::string error = source_.Error();
          Line("rehearsal: the history gave " + std::to_string(served_) + " of its " +
               std::to_string(source_.FrameCount()) + " records" +
               (error.empty() ? std::string() : ": " + error));
          break;
        }
        if (++without_record >= kMaxRoundsWithoutRecord) {
          throw RunError(kExitPlugin, "the plug-in fetched no record in " +
                                          std::to_string(without_record) +
                                          " rounds in a row: " + result.why);
        }
        continue;
      }
      without_record = 0;
      served_ = frame->served;
      Join(*frame, calls, result);
    }
    if (StopSignal() != 0) {
      Line(std::string("rehearsal: stopped after ") +
           (StopSignal() == SIGINT ? "SIGINT" : "SIGTERM") + " at record " +
           std::to_string(served_) + " of " + std::to_string(source_.FrameCount()));
    }
    timeline_.Finish();
  }

  const RehearsalTimeline& Timeline() const { return timeline_; }
  // Every record rehearsed, or a stop signal ended the rehearsal early.
  bool Complete() const { return served_ == source_.FrameCount() || StopSignal() != 0; }
  long Checks() const { return checks_; }
  void Line(const std::string& text) const { terminal_.Write("[host] " + text + "\n"); }

 private:
  void Join(const fieldsim::ServedFrame& frame, const RoundCalls& calls,
            const RoundResult& result) {
    std::optional<StampSeconds> time = StampSecondsOf(frame.stamp);
    if (!time) {
      Line("rehearsal: record " + std::to_string(frame.frame) +
           " has no valid time stamp; it takes the time of the record before it");
      time = last_time_;
    }
    last_time_ = *time;
    if (!calls.published) {
      Line("rehearsal: " + StampText(*time) + " record " + std::to_string(frame.frame) +
           ": the round failed (" + result.why + ")");
    }
    for (const AlarmChange& change : timeline_.AddRound(*time, frame.frame, calls)) {
      Line(TimelineLine(change));
    }
  }

  const fieldsim::ReplaySource& source_;
  const StdoutDiversion& terminal_;
  RehearsalTimeline timeline_;
  std::uint64_t served_ = 0;
  StampSeconds last_time_ = 0;
  long checks_ = 0;
};

void WriteCsv(std::ofstream& out, const std::string& path, const RehearsalTimeline& timeline) {
  out << TimelineCsvHeader();
  for (const AlarmChange& change : timeline.Changes()) out << TimelineCsvLine(change);
  out.close();
  if (!out) throw RunError(kExitPlugin, path + ": could not write the timeline");
}

void DrawPicture(const std::string& gnuplot, const Options& options,
                 const RehearsalTimeline& timeline,
                 const std::map<std::string, std::vector<ThresholdLimit>>& limits,
                 const std::string& device) {
  const std::vector<PicturePanel> panels = PicturePanels(timeline, limits);
  if (panels.empty()) {
    throw RunError(kExitPlugin,
                   options.picture + ": not drawn: no signal had a value in the rehearsal");
  }
  const std::string title = "Rehearsal of device " + device + ", " +
                            StampText(timeline.First().value_or(0)) + " to " +
                            StampText(timeline.Last().value_or(0));
  std::string error;
  if (!DrawWithGnuplot(gnuplot, GnuplotScript(panels, title), options.picture, error)) {
    throw RunError(kExitPlugin, error);
  }
}

}  // namespace

int Rehearse(const Options& options, EventsFile* events, const registermap::RegisterMap* map) {
  // Before the first line, so that a signal after it always stops cleanly.
  InstallStopHandlers();
  try {
    const std::optional<std::string> gnuplot = CheckGnuplot(options);
    const std::shared_ptr<fieldsim::ReplaySource> source = OpenReplay(options);
    const std::unique_ptr<fieldsim::FieldUnitServer> server = StartReplay(source);
    const Json::Value config = LoadDevice(options, Endpoint{"127.0.0.1", server->port()});
    const std::unique_ptr<std::ofstream> csv = OpenCsv(options.csv);
    PrintHostLine("rehearsal: " + std::to_string(source->FrameCount()) + " records of device " +
                  source->Device() + " from " + options.rehearse);

    const StdoutDiversion terminal(options.plugin_log);
    // Read as the plug-in reads them, before any host call is observed.
    const std::map<std::string, std::vector<ThresholdLimit>> limits = ReadLimits(config);
    HostBridge bridge(events, nullptr, map);
    LoadedPlugin plugin = LoadPlugin(options.plugin);
    EnterWorkdir(options.workdir);
    RehearsalRecorder recorder;
    RehearsalRun run(*source, terminal);
    {
      DrivenDevice device(0, config);
      device.Create(ProviderOf(plugin, device, config), options.plugin, bridge);
      device.Init(std::make_shared<SMDController>());
      device.InitSetting();
      run.Rounds(device, bridge, recorder);
    }
    if (run.Checks() == 0) {
      run.Line("rehearsal: the plug-in's checks made no host call in " +
               std::to_string(run.Timeline().Rounds()) +
               " rounds: its device type gives them no values");
    }
    for (const std::string& line : RehearsalSummary(run.Timeline())) run.Line(line);
    if (csv) WriteCsv(*csv, options.csv, run.Timeline());
    if (gnuplot) DrawPicture(*gnuplot, options, run.Timeline(), limits, source->Device());
    if (!run.Complete()) return kExitPlugin;
  } catch (const RunError& e) {
    PrintMessage(e.what());
    return e.Status();
  }
  return kExitOk;
}

}  // namespace runner
