#include "tools/host-runner/driver.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <queue>

#include "host/smd_controller.h"
#include "tools/host-runner/driven_device.h"
#include "tools/host-runner/host_bridge.h"
#include "tools/host-runner/output.h"
#include "tools/host-runner/plugin_library.h"
#include "tools/host-runner/report.h"
#include "tools/host-runner/stop_signal.h"
#include "tools/host-runner/worker_pool.h"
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

// A device's next round and when it is due; the earliest comes first, and
// of two at the same time the device configured first.
struct DueRound {
  Clock::time_point at;
  int index;
  bool operator>(const DueRound& other) const {
    return at != other.at ? at > other.at : index > other.index;
  }
};

// Rounds of every device, each device's calls an interval apart, on up to
// --jobs threads at once, until the count, the time limit or a stop signal
// ends them. One device runs one round at a time, so a slow or dead unit
// delays only its own device. The schedule lives on this thread alone; the
// threads only poll and report.
void PollRounds(std::vector<DrivenDevice>& devices, const HostBridge& bridge, const RunPlan& plan) {
  const Options& o = plan.options;
  const Clock::time_point start = Clock::now();
  const auto interval = std::chrono::milliseconds(o.interval_ms);
  std::optional<Clock::time_point> deadline;
  if (o.seconds) deadline = start + std::chrono::seconds(*o.seconds);

  std::priority_queue<DueRound, std::vector<DueRound>, std::greater<>> waiting;
  std::vector<Clock::time_point> due(devices.size(), start);
  if (!o.rounds || *o.rounds > 0) {
    for (std::size_t i = 0; i < devices.size(); ++i) waiting.push({start, static_cast<int>(i)});
  }
  std::size_t running = 0;
  const std::size_t threads =
      std::min(devices.size(), static_cast<std::size_t>(std::max(o.jobs, 1)));
  WorkerPool pool(threads, [&devices, &bridge, &plan](int index) {
    DrivenDevice& device = devices[static_cast<std::size_t>(index)];
    const RoundResult result = device.PollOnce(bridge);
    Report(device.Stats().rounds, device, result, bridge, plan);
  });

  while (StopSignal() == 0) {
    const Clock::time_point now = Clock::now();
    if (deadline && now >= *deadline) break;
    for (; !waiting.empty() && waiting.top().at <= now; waiting.pop()) {
      pool.Submit(waiting.top().index);
      ++running;
    }
    if (running == 0 && waiting.empty()) break;  // every device did its rounds
    Clock::time_point wake = waiting.empty() ? now + std::chrono::hours(1) : waiting.top().at;
    if (deadline) wake = std::min(wake, *deadline);
    if (WaitForStop(wake, pool.FinishedFd())) break;
    for (const int index : pool.TakeFinished()) {
      --running;
      const auto i = static_cast<std::size_t>(index);
      if (o.rounds && devices[i].Stats().rounds >= *o.rounds) continue;
      // A round that took longer than the interval is followed at once,
      // without catching up.
      due[i] = std::max(due[i] + interval, Clock::now());
      waiting.push({due[i], index});
    }
  }
  pool.Stop();  // the rounds under way end first: the summary counts them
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
