#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "host/smd_controller.h"
#include "tools/desk/exit_status.h"
#include "tools/desk/failure.h"
#include "tools/history-file/history_appender.h"
#include "tools/runner/configuration_findings.h"
#include "tools/runner/events.h"
#include "tools/runner/plugin_library.h"
#include "tools/runner/run_loop.h"
#include "tools/runner/run_observer.h"
#include "tools/runner/run_options.h"
#include "values/register_map.h"

namespace runner {

// Everything the driving loop needs, checked and opened beforehand.
struct RunPlan {
  RunOptions options;  // paths absolute, the plug-in and the demo's unit filled in
  std::vector<Json::Value> devices;
  std::map<int, std::vector<unsigned char>> cached;  // by device index
  EventsFile* events = nullptr;
  historyfile::HistoryAppender* history = nullptr;
  const values::RegisterMap* map = nullptr;  // names values, when given
  RunObserver* observer = nullptr;           // follows the run, when given
  // The configuration as its findings read it: each device's set-up is
  // heard for the findings of what the plug-in says (set_up_findings.h).
  // Without its devices, none are heard.
  CheckedConfiguration checked;
};

class DrivenDevice;

// The library and the providers it made; the providers go first.
struct LoadedPlugin {
  std::string path;
  std::unique_ptr<PluginLibrary> library;
  std::vector<std::shared_ptr<Provider>> providers;
  std::vector<std::string> types;  // each provider's device type, once asked for
};

// Loads the plug-in file and has it make its providers; throws desk::Failure
// (status 1) when it cannot.
LoadedPlugin LoadPlugin(const std::string& path);

// The provider of the device's "type"; without one, the plug-in's only one.
// Throws desk::Failure when there is none, or no single one.
Provider& ProviderOf(LoadedPlugin& plugin, const DrivenDevice& device, const Json::Value& config);

// Makes `workdir` the working directory (nothing when empty); throws
// desk::Failure (status 2) when it cannot.
void EnterWorkdir(const std::string& workdir);

class PluginOutput;

// Init and InitSetting of the device as the host calls them, once each,
// with the findings of what the plug-in says meanwhile as warnings
// (set_up_findings.h); none for a device that `checked` does not hold.
// Returns the plug-in's lines of the two calls, as far as `lines` keeps
// them (kSetUpLinesHeard: all the findings need). A failure of either call
// is thrown on.
std::vector<std::string> InitDevice(DrivenDevice& device,
                                    const std::shared_ptr<SMDController>& controller,
                                    const PluginOutput& lines, const CheckedConfiguration& checked);

// Loads the plug-in and drives one device per configuration as the host
// does: Init and InitSetting, once each, with the findings of what it said
// meanwhile as warnings before the device's description, LoadFromCache of a cached record,
// RefreshStatus rounds, and the destructor. The calls of setting up and tearing down are made on
// this thread, the rounds on a pool of threads and their schedule on `loop`. Each device is made by
// the plug-in's provider of its "type" (the device type's name), or by the only one. Returns
// desk::kExitFailed when records could not be stored in the history, desk::kExitOk
// otherwise; throws desk::Failure when a step cannot go on.
int Drive(const RunPlan& plan, RunLoop& loop);

}  // namespace runner
