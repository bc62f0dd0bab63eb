#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "tools/host-runner/events.h"
#include "tools/host-runner/history.h"

namespace runner {

// Everything the driving loop needs, checked and opened beforehand.
struct RunPlan {
  std::string plugin_path;
  std::vector<Json::Value> devices;
  std::string workdir;                               // empty: stay where we are
  std::map<int, std::vector<unsigned char>> cached;  // by device index
  std::string cache_name;
  std::optional<long> rounds;
  int interval_ms = 1000;
  std::optional<long> seconds;
  bool registers = false;
  bool quiet = false;
  EventsFile* events = nullptr;
  HistoryFile* history = nullptr;
};

// Exit statuses of the program.
constexpr int kExitOk = 0;
constexpr int kExitPlugin = 1;
constexpr int kExitUsage = 2;

// Loads the plug-in and drives one device per configuration as the host
// does: Init, InitSetting, LoadFromCache of a cached record, RefreshStatus
// rounds, and the destructor. Returns the exit status.
int Drive(const RunPlan& plan);

}  // namespace runner
