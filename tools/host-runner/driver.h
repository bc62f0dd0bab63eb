#pragma once

#include <map>
#include <vector>

#include <json/value.h>

#include "tools/history-file/history_appender.h"
#include "tools/host-runner/events.h"
#include "tools/host-runner/exit_status.h"
#include "tools/host-runner/options.h"
#include "tools/register-map/register_map.h"

namespace runner {

// Everything the driving loop needs, checked and opened beforehand.
struct RunPlan {
  Options options;  // paths absolute, the plug-in and the demo's unit filled in
  std::vector<Json::Value> devices;
  std::map<int, std::vector<unsigned char>> cached;  // by device index
  EventsFile* events = nullptr;
  historyfile::HistoryAppender* history = nullptr;
  const registermap::RegisterMap* map = nullptr;  // names values, when given
};

// Loads the plug-in and drives one device per configuration as the host
// does: Init, InitSetting, LoadFromCache of a cached record, RefreshStatus
// rounds, and the destructor. Each device is made by the plug-in's provider
// of its "type" (the device type's name), or by the only one. Returns the
// exit status.
int Drive(const RunPlan& plan);

}  // namespace runner
