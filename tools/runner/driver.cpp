#include "tools/runner/driver.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include "host/smd_controller.h"
#include "tools/history-file/frame_codec.h"
#include "tools/register-map/value_report.h"
#include "tools/runner/config.h"
#include "tools/runner/config_check.h"
#include "tools/runner/driven_device.h"
#include "tools/runner/events_observer.h"
#include "tools/runner/first_failure.h"
#include "tools/runner/history_store.h"
#include "tools/runner/host_bridge.h"
#include "tools/runner/output.h"
#include "tools/runner/plugin_library.h"
#include "tools/runner/plugin_output.h"
#include "tools/runner/report.h"
#include "tools/runner/round_loop.h"
#include "tools/runner/round_schedule.h"
#include "tools/runner/set_up_findings.h"
#include "tools/runner/stop_state.h"
#include "values/register_map.h"

namespace runner {

LoadedPlugin LoadPlugin(const std::string& path) {
  LoadedPlugin plugin;
  plugin.path = path;
  plugin.library = PluginLibrary::Load(path);
  try {
    plugin.providers = plugin.library->GetProviders();
  } catch (...) {
    throw desk::Failure(desk::kExitFailed,
                        path + ": get_providers threw: " + CurrentExceptionText());
  }
  if (plugin.providers.empty()) {
    throw desk::Failure(desk::kExitFailed, path + ": get_providers returned no provider");
  }
  for (const std::shared_ptr<Provider>& provider : plugin.providers) {
    if (!provider)
      throw desk::Failure(desk::kExitFailed, path + ": get_providers returned a null provider");
  }
  return plugin;
}

namespace {

// The device type of every provider: the host interface tells it only by a
// device, so each provider makes one, which is destroyed at once.
void LearnTypes(LoadedPlugin& plugin) {
  if (!plugin.types.empty()) return;
  for (const std::shared_ptr<Provider>& provider : plugin.providers) {
    std::unique_ptr<VDeviceInterface> probe;
    try {
      probe.reset(provider->create());
    } catch (...) {
      throw desk::Failure(desk::kExitFailed,
                          plugin.path + ": create() threw: " + CurrentExceptionText());
    }
    if (!probe) throw desk::Failure(desk::kExitFailed, plugin.path + ": a provider made no device");
    plugin.types.push_back(probe->DeviceType());
  }
}

std::string TypeList(const std::vector<std::string>& types) {
  std::string list;
  for (const std::string& type : types) list += (list.empty() ? "" : ", ") + type;
  return list;
}

}  // namespace

// The provider of the device's "type"; without one, the plug-in's only one.
Provider& ProviderOf(LoadedPlugin& plugin, const DrivenDevice& device, const Json::Value& config) {
  const Json::Value& type = config["type"];
  if (type.isNull() && plugin.providers.size() == 1) return *plugin.providers.front();
  LearnTypes(plugin);
  const std::string choices = "the plug-in " + plugin.path + " makes " + TypeList(plugin.types);
  if (type.isNull()) {
    throw desk::Failure(desk::kExitUsage,
                        device.Name() + ": " + choices + "; choose one with \"type\"");
  }
  if (!type.isString()) {
    throw desk::Failure(desk::kExitUsage, device.Name() + ": \"type\" must be a text; " + choices);
  }
  const auto found = std::find(plugin.types.begin(), plugin.types.end(), type.asString());
  if (found == plugin.types.end()) {
    throw desk::Failure(desk::kExitUsage, device.Name() + ": \"type\" \"" + type.asString() +
                                              "\" is not a device type of the plug-in; " + choices);
  }
  if (std::count(plugin.types.begin(), plugin.types.end(), type.asString()) > 1) {
    throw desk::Failure(desk::kExitFailed, device.Name() + ": " + choices + ": \"" +
                                               type.asString() +
                                               "\" is made by more than one provider");
  }
  return *plugin.providers[static_cast<std::size_t>(found - plugin.types.begin())];
}

void EnterWorkdir(const std::string& workdir) {
  if (!workdir.empty() && ::chdir(workdir.c_str()) != 0) {
    throw desk::Failure(desk::kExitUsage, workdir + ": cannot make it the working directory: " +
                                              std::strerror(errno));
  }
}

std::vector<std::string> InitDevice(DrivenDevice& device,
                                    const std::shared_ptr<SMDController>& controller,
                                    const PluginOutput& lines,
                                    const CheckedConfiguration& checked) {
  const auto index = static_cast<std::size_t>(device.Index());
  std::optional<SetUpFindings> findings;
  if (index < checked.devices.size()) findings.emplace(checked, index);
  if (findings && !findings->Settable()) findings.reset();
  Findings said;
  if (findings) findings->BeforeInit(device, said);
  WarnFindings(said);
  said.clear();
  const std::uint64_t mark = lines.Mark();
  device.Init(controller);
  device.InitSetting();
  std::vector<std::string> heard = lines.LinesSince(mark);
  if (findings) findings->Heard(device, heard, said);
  WarnFindings(said);
  return heard;
}

namespace {

// The registers and the mapped values of the record just published, as the
// command line asks.
void PrintRecord(int index, const HostBridge& bridge, const RunPlan& plan) {
  if (!plan.options.registers && plan.map == nullptr) return;
  const std::vector<unsigned char> record = bridge.LastRecord(index);
  if (plan.options.registers) PrintHostLine(RegisterTable(index, record));
  if (plan.map == nullptr) return;
  const auto view = registermap::RecordView::Of(record.data(), record.size());
  // A record of another size has its say in the register table; one too
  // short for the map has its error from the bridge, and no values read
  // past its registers.
  if (view && values::FirstValueBeyond(*plan.map, view->Registers()) == nullptr) {
    PrintHostLine(registermap::ValueTable(*plan.map, index, *view));
  }
}

void Restore(DrivenDevice& device, const std::vector<unsigned char>& record, HostBridge& bridge,
             const RunPlan& plan) {
  const RestoreResult restored = device.Restore(record, bridge);
  if (!restored.error.empty()) PrintMessage(restored.error);
  if (plan.options.quiet) return;
  PrintHostLine(device.Name() + ": " +
                (restored.loaded ? "restored the last record of " : "did not take the record of ") +
                plan.options.cache + (restored.published ? ", published" : ""));
  if (const std::optional<std::string> line = device.PublicationLine(bridge)) PrintHostLine(*line);
  if (restored.published) PrintRecord(device.Index(), bridge, plan);
}

// Every device made and initialised in order, each with its cached record.
// The devices keep the plug-in's objects: destroy them before the plug-in.
std::vector<DrivenDevice> SetUpDevices(LoadedPlugin& plugin, HostBridge& bridge,
                                       const RunPlan& plan) {
  const auto controller = std::make_shared<SMDController>();
  std::vector<DrivenDevice> devices;
  devices.reserve(plan.devices.size());
  for (std::size_t i = 0; i < plan.devices.size(); ++i) {
    DrivenDevice& device = devices.emplace_back(static_cast<int>(i), plan.devices[i]);
    device.Create(ProviderOf(plugin, device, plan.devices[i]), plan.options.plugin, bridge);
    InitDevice(device, controller, bridge.Lines(), plan.checked);
    bridge.NoteDevice(device.Index(), device.Facts());
    if (!plan.options.quiet) PrintHostLine(device.Description());
    const auto cached = plan.cached.find(device.Index());
    if (cached != plan.cached.end()) Restore(device, cached->second, bridge, plan);
    if (const std::optional<desk::Failure> failure = bridge.Failure()) throw *failure;
  }
  return devices;
}

void Report(long round, DrivenDevice& device, const RoundResult& result, const HostBridge& bridge,
            const RunPlan& plan) {
  bridge.NoteRound(device.Index(), round, result.published, result.why);
  // Quiet keeps why a round failed: a run that says only "1 failed" says
  // too little.
  if (!plan.options.quiet || !result.published) {
    PrintHostLine(
        RoundLine(round, device.Index(), device.Stats(), result.published, result.ms, result.why));
  }
  if (!plan.options.quiet) {
    if (const std::optional<std::string> line = device.PublicationLine(bridge)) {
      PrintHostLine(*line);
    }
  }
  if (result.published) PrintRecord(device.Index(), bridge, plan);
}

// One round of the device and its report, on a thread of the pool.
void PollAndReport(DrivenDevice& device, const HostBridge& bridge, const RunPlan& plan) {
  try {
    const RoundResult result = device.PollOnce(bridge);
    Report(device.Stats().rounds, device, result, bridge, plan);
  } catch (...) {
    // The round reports its own failures; what escapes still must not end
    // the process, and the round still counts as ended.
    PrintMessage(device.Name() + ": " + CurrentExceptionText());
  }
}

// Rounds of every device, each device's calls an interval apart, on up to
// --jobs threads at once, until the count, the time limit, a stop signal or
// a record that cannot be stored ends them. The schedule lives on the run's
// loop (round_loop.h); the threads only poll and report, one device a
// round at a time, so that a slow or dead unit delays only its own device.
void PollRounds(std::vector<DrivenDevice>& devices, const HostBridge& bridge, const RunPlan& plan,
                RunLoop& loop) {
  const RunOptions& o = plan.options;
  const std::size_t threads =
      std::min(devices.size(), static_cast<std::size_t>(std::max(o.jobs, 1)));
  boost::asio::thread_pool pool(std::max<std::size_t>(threads, 1));
  RoundLoop<boost::asio::steady_timer> rounds(
      loop.Context(),
      RoundSchedule(devices.size(), std::chrono::milliseconds(o.interval_ms), o.rounds, o.seconds,
                    std::chrono::steady_clock::now()),
      [&pool, &devices, &bridge, &plan](int index, std::function<void()> ended) {
        boost::asio::post(pool, [&devices, &bridge, &plan, index, ended = std::move(ended)] {
          PollAndReport(devices[static_cast<std::size_t>(index)], bridge, plan);
          ended();
        });
      },
      [&bridge] { return StopSignal() != 0 || bridge.Failure().has_value(); });
  // The rounds under way end first: the summary counts them.
  loop.Await([&rounds](std::function<void()> over) { rounds.Start(std::move(over)); },
             [&rounds] { rounds.Wake(); });
  pool.join();
  if (StopSignal() != 0) {
    PrintHostLine(std::string("stopping after ") + StopSignalName(StopSignal()));
  }
}

void Summarise(const std::vector<DrivenDevice>& devices) {
  std::vector<DeviceStats> stats;
  for (const DrivenDevice& device : devices) stats.push_back(device.Stats());
  for (const std::string& line : SummaryLines(stats)) PrintHostLine(line);
}

}  // namespace

int Drive(const RunPlan& plan, RunLoop& loop) {
  // The plug-in's own lines are shown on the terminal, go to --plugin-log,
  // or are dropped when the run is quiet; the runner's lines reach the
  // terminal either way. Read along from the first call into the plug-in
  // to the last.
  PluginOutput lines(std::cout,
                     PluginOutput::Destination::Of(plan.options.quiet, plan.options.plugin_log),
                     kSetUpLinesHeard);
  // The watchers of the run, in the order they hear each call: the events
  // file and the history before the live page.
  FirstFailure first_failure;
  EventsObserver events(plan.events, plan.map);
  std::optional<HistoryStore> history;
  if (plan.history != nullptr) {
    std::map<int, std::uint32_t> keys;
    for (std::size_t i = 0; i < plan.devices.size(); ++i) {
      keys[static_cast<int>(i)] = historyfile::DeviceKey(DeviceIdentity(plan.devices[i]));
    }
    history.emplace(*plan.history, first_failure, std::move(keys));
  }
  // Destroyed in reverse: the devices first (through their virtual
  // destructors), then the providers, then the library, and the bridge last
  // so that nothing a device does on its way out is lost.
  HostBridge bridge(lines, {&events, history ? &*history : nullptr, plan.observer}, plan.map,
                    plan.options.registers, &first_failure);
  {
    LoadedPlugin plugin = LoadPlugin(plan.options.plugin);
    EnterWorkdir(plan.options.workdir);
    std::vector<DrivenDevice> devices = SetUpDevices(plugin, bridge, plan);
    PollRounds(devices, bridge, plan, loop);
    Summarise(devices);
  }
  if (const std::optional<desk::Failure> failure = bridge.Failure()) throw *failure;
  if (history) {
    const long lost = history->NotStored();
    PrintHostLine("history " + history->Path() + ": " + std::to_string(history->Stored()) +
                  " records stored" +
                  (lost != 0 ? ", " + std::to_string(lost) + " could not be stored" : ""));
    if (lost != 0) return desk::kExitFailed;
  }
  return desk::kExitOk;
}

}  // namespace runner
