#include "tools/host-runner/driver.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>

#include "host/smd_controller.h"
#include "tools/host-runner/driven_device.h"
#include "tools/host-runner/host_bridge.h"
#include "tools/host-runner/output.h"
#include "tools/host-runner/plugin_library.h"
#include "tools/host-runner/report.h"
#include "tools/host-runner/stop_signal.h"
#include "tools/register-map/value_report.h"

namespace runner {

namespace {

using Clock = std::chrono::steady_clock;

// The library and the provider it made; the provider goes first.
struct LoadedPlugin {
  std::unique_ptr<PluginLibrary> library;
  std::vector<std::shared_ptr<Provider>> providers;
  Provider& First() const { return *providers.front(); }
};

LoadedPlugin Load(const std::string& path) {
  LoadedPlugin plugin;
  std::string error;
  plugin.library = PluginLibrary::Load(path, error);
  if (!plugin.library) throw RunError(kExitPlugin, error);
  try {
    plugin.providers = plugin.library->GetProviders();
  } catch (...) {
    throw RunError(kExitPlugin, path + ": get_providers threw: " + CurrentExceptionText());
  }
  if (plugin.providers.empty() || !plugin.providers.front()) {
    throw RunError(kExitPlugin, path + ": get_providers returned no provider");
  }
  return plugin;
}

void EnterWorkdir(const std::string& workdir) {
  if (!workdir.empty() && ::chdir(workdir.c_str()) != 0) {
    throw RunError(kExitUsage,
                   workdir + ": cannot make it the working directory: " + std::strerror(errno));
  }
}

// The registers and the mapped values of the record just published, as the
// command line asks.
void PrintRecord(int index, const HostBridge& bridge, const RunPlan& plan) {
  if (!plan.options.registers && plan.map == nullptr) return;
  const std::vector<unsigned char> record = bridge.LastRecord(index);
  if (plan.options.registers) PrintHostLine(RegisterTable(index, record));
  if (plan.map == nullptr) return;
  const auto view = registermap::RecordView::Of(record.data(), record.size());
  // A record of another size has its say in the register table.
  if (view) PrintHostLine(registermap::ValueTable(*plan.map, index, *view));
}

void Restore(DrivenDevice& device, const std::vector<unsigned char>& record, HostBridge& bridge,
             const RunPlan& plan) {
  const RestoreResult restored = device.Restore(record, bridge);
  if (!restored.error.empty()) PrintMessage(restored.error);
  PrintHostLine("[host] " + device.Name() + ": " +
                (restored.loaded ? "restored the last record of " : "did not take the record of ") +
                plan.options.cache + (restored.published ? ", published" : ""));
  if (restored.published) PrintRecord(device.Index(), bridge, plan);
}

// Every device made and initialised in order, each with its cached record.
// The devices keep the plug-in's objects: destroy them before the plug-in.
std::vector<DrivenDevice> SetUpDevices(const LoadedPlugin& plugin, HostBridge& bridge,
                                       const RunPlan& plan) {
  const auto controller = std::make_shared<SMDController>();
  std::vector<DrivenDevice> devices;
  devices.reserve(plan.devices.size());
  for (std::size_t i = 0; i < plan.devices.size(); ++i) {
    DrivenDevice& device = devices.emplace_back(static_cast<int>(i), plan.devices[i]);
    device.Create(plugin.First(), plan.options.plugin, bridge);
    device.Init(controller);
    device.InitSetting();
    PrintHostLine(device.Description());
    const auto cached = plan.cached.find(device.Index());
    if (cached != plan.cached.end()) Restore(device, cached->second, bridge, plan);
  }
  return devices;
}

void Report(long round, const DrivenDevice& device, const RoundResult& result,
            const HostBridge& bridge, const RunPlan& plan) {
  if (!plan.options.quiet) {
    PrintHostLine(
        RoundLine(round, device.Index(), device.Stats(), result.published, result.ms, result.why));
  }
  if (result.published) PrintRecord(device.Index(), bridge, plan);
}

// Rounds of every device, an interval apart, until the count, the time
// limit or a stop signal ends them.
void PollRounds(std::vector<DrivenDevice>& devices, const HostBridge& bridge, const RunPlan& plan) {
  const Options& o = plan.options;
  const Clock::time_point start = Clock::now();
  const auto interval = std::chrono::milliseconds(o.interval_ms);
  std::optional<Clock::time_point> deadline;
  if (o.seconds) deadline = start + std::chrono::seconds(*o.seconds);

  Clock::time_point next = start;
  for (long round = 1; !o.rounds || round <= *o.rounds; ++round) {
    if (StopSignal() != 0 || (deadline && Clock::now() >= *deadline)) break;
    for (std::size_t i = 0; i < devices.size() && StopSignal() == 0; ++i) {
      Report(round, devices[i], devices[i].PollOnce(bridge), bridge, plan);
    }
    if (o.rounds && round == *o.rounds) break;
    // Calls for one device are an interval apart; a round that took longer
    // than the interval is followed at once, without catching up.
    next = std::max(next + interval, Clock::now());
    if (WaitForStop(deadline ? std::min(next, *deadline) : next)) break;
  }
  if (StopSignal() != 0) {
    PrintHostLine(std::string("stopping after ") + (StopSignal() == SIGINT ? "SIGINT" : "SIGTERM"));
  }
}

void Summarise(const std::vector<DrivenDevice>& devices) {
  std::vector<DeviceStats> stats;
  for (const DrivenDevice& device : devices) stats.push_back(device.Stats());
  for (const std::string& line : SummaryLines(stats)) PrintHostLine(line);
}

}  // namespace

int Drive(const RunPlan& plan) {
  // Destroyed in reverse: the devices first (through their virtual
  // destructors), then the providers, then the library, and the bridge last
  // so that nothing a device does on its way out is lost.
  HostBridge bridge(plan.events, plan.history, plan.map);
  try {
    const LoadedPlugin plugin = Load(plan.options.plugin);
    EnterWorkdir(plan.options.workdir);
    std::vector<DrivenDevice> devices = SetUpDevices(plugin, bridge, plan);
    PollRounds(devices, bridge, plan);
    Summarise(devices);
  } catch (const RunError& e) {
    PrintMessage(e.what());
    return e.Status();
  }
  return kExitOk;
}

}  // namespace runner
