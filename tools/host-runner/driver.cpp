#include "tools/host-runner/driver.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>

#include "tools/host-runner/host_bridge.h"
#include "tools/host-runner/plugin_library.h"
#include "tools/host-runner/report.h"
#include "tools/host-runner/stop_signal.h"
#include "host/smd_controller.h"
#include "host/smd_socket_device.h"
#include "unidata/log_line.h"

namespace runner {

namespace {

using Clock = std::chrono::steady_clock;

void Error(const std::string& text) {
  std::cerr << ("meltrix7c-host: " + text + "\n") << std::flush;
}

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string WhatOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an exception that is not a std::exception";
  }
}

struct Device {
  std::unique_ptr<VDeviceInterface> object;
  SMDSocketDevice* socket = nullptr;
  DeviceStats stats;
};

// One RefreshStatus call, timed, and what came of it.
void RunRound(long round, int index, Device& device, HostBridge& bridge, const RunPlan& plan) {
  const long before = bridge.Published(index);
  std::string why;
  const Clock::time_point start = Clock::now();
  try {
    device.socket->RefreshStatus();
  } catch (...) {
    why = "RefreshStatus threw: " + WhatOf(std::current_exception());
  }
  const double ms = MsSince(start);
  const bool published = bridge.Published(index) > before;
  if (!published && why.empty()) why = "no record published";
  device.stats.AddRound(published, ms);
  if (!plan.quiet) unidata::LogLine(RoundLine(round, index, device.stats, published, ms, why));
  if (published && plan.registers) unidata::LogLine(RegisterTable(index, bridge.LastRecord(index)));
}

void PollRounds(std::vector<Device>& devices, HostBridge& bridge, const RunPlan& plan) {
  const Clock::time_point start = Clock::now();
  const auto interval = std::chrono::milliseconds(plan.interval_ms);
  std::optional<Clock::time_point> deadline;
  if (plan.seconds) deadline = start + std::chrono::seconds(*plan.seconds);

  Clock::time_point next = start;
  for (long round = 1; !plan.rounds || round <= *plan.rounds; ++round) {
    if (StopSignal() != 0 || (deadline && Clock::now() >= *deadline)) break;
    for (std::size_t i = 0; i < devices.size() && StopSignal() == 0; ++i) {
      RunRound(round, static_cast<int>(i), devices[i], bridge, plan);
    }
    if (plan.rounds && round == *plan.rounds) break;
    // Calls for one device are an interval apart; a round that took longer
    // than the interval is followed at once, without catching up.
    next = std::max(next + interval, Clock::now());
    if (WaitForStop(deadline ? std::min(next, *deadline) : next)) break;
  }
  if (StopSignal() != 0) {
    unidata::LogLine(std::string("[host] stopping after ") +
                     (StopSignal() == SIGINT ? "SIGINT" : "SIGTERM"));
  }
}

std::string AddressOf(const Json::Value& config) {
  return config["ip"].asString() + ":" + std::to_string(config["port"].asUInt());
}

}  // namespace

int Drive(const RunPlan& plan) {
  // Destroyed in reverse: the devices first (through their virtual
  // destructors), then the providers, then the library, and the bridge last
  // so that nothing a device does on its way out is lost.
  HostBridge bridge(plan.events, plan.history);
  std::string error;
  const std::unique_ptr<PluginLibrary> library = PluginLibrary::Load(plan.plugin_path, error);
  if (!library) {
    Error(error);
    return kExitPlugin;
  }
  std::vector<std::shared_ptr<Provider>> providers;
  try {
    providers = library->GetProviders();
  } catch (...) {
    Error(plan.plugin_path + ": get_providers threw: " + WhatOf(std::current_exception()));
    return kExitPlugin;
  }
  if (providers.empty() || !providers.front()) {
    Error(plan.plugin_path + ": get_providers returned no provider");
    return kExitPlugin;
  }

  if (!plan.workdir.empty() && ::chdir(plan.workdir.c_str()) != 0) {
    Error(plan.workdir + ": cannot make it the working directory: " + std::strerror(errno));
    return kExitUsage;
  }

  const auto controller = std::make_shared<SMDController>();
  std::vector<Device> devices(plan.devices.size());
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const int index = static_cast<int>(i);
    Device& device = devices[i];
    device.stats.address = AddressOf(plan.devices[i]);
    try {
      device.object.reset(providers.front()->create());
    } catch (...) {
      Error("device " + std::to_string(index) +
            ": create() threw: " + WhatOf(std::current_exception()));
      return kExitPlugin;
    }
    device.socket = dynamic_cast<SMDSocketDevice*>(device.object.get());
    if (device.socket == nullptr) {
      Error(plan.plugin_path + ": the provider made " +
            (device.object ? "a device that is not a socket device" : "no device"));
      return kExitPlugin;
    }
    bridge.AddDevice(device.socket, index);

    const std::string who = "device " + std::to_string(index);
    try {
      device.socket->Init(controller, static_cast<unsigned>(index), plan.devices[i]);
    } catch (...) {
      Error(who + ": Init failed: " + WhatOf(std::current_exception()));
      return kExitUsage;
    }
    try {
      device.socket->InitSetting(plan.devices[i]);
    } catch (...) {
      // The settings loader lets the ini reader's errors through: a signal
      // file that cannot be read is a configuration error.
      Error(who + ": InitSetting failed (configuration or signal file under ./ini/): " +
            WhatOf(std::current_exception()));
      return kExitUsage;
    }
    unidata::LogLine("[host] " + who + ": " + device.object->DeviceType() + ", data id " +
                     std::to_string(device.object->DataId()) + ", field unit " +
                     device.stats.address);

    const auto cached = plan.cached.find(index);
    if (cached != plan.cached.end()) {
      const std::string blob(cached->second.begin(), cached->second.end());
      const long before = bridge.Published(index);
      int loaded = 0;
      try {
        loaded = device.object->LoadFromCache(blob);
      } catch (...) {
        Error(who + ": LoadFromCache threw: " + WhatOf(std::current_exception()));
      }
      const bool published = bridge.Published(index) > before;
      if (published) ++device.stats.restored;
      unidata::LogLine(
          "[host] " + who + ": " +
          (loaded == 1 ? "restored the last record of " : "did not take the record of ") +
          plan.cache_name + (published ? ", published" : ""));
      if (published && plan.registers) {
        unidata::LogLine(RegisterTable(index, bridge.LastRecord(index)));
      }
    }
  }

  PollRounds(devices, bridge, plan);

  std::vector<DeviceStats> stats;
  for (const Device& device : devices) stats.push_back(device.stats);
  for (const std::string& line : SummaryLines(stats)) unidata::LogLine(line);
  return kExitOk;
}

}  // namespace runner
