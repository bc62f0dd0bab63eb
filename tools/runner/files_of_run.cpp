#include "tools/runner/files_of_run.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <json/value.h>

#include "tools/desk/failure.h"
#include "tools/desk/program_output.h"
#include "tools/runner/config.h"

namespace runner {

namespace {

namespace fs = std::filesystem;

// Where the plug-in reads its files: --workdir, or the directory the program
// starts in, or its own.
std::optional<fs::path> Workdir(const RunOptions& options, bool own_workdir) {
  if (!options.workdir.empty()) return fs::path(options.workdir);
  if (own_workdir) return std::nullopt;
  std::error_code ec;
  fs::path here = fs::current_path(ec);
  if (ec) return std::nullopt;
  return here;
}

// Every file the settings loader may choose as a signal file: it chooses by
// the data id and by the device type, which only the plug-in knows, so all
// of them count.
void AddSignalFiles(const fs::path& workdir, desk::RunFiles& files) {
  for (const char* directory : {"ini", "ini/talvor"}) {
    std::error_code ec;
    for (fs::directory_iterator entry(workdir / directory, ec), end; !ec && entry != end;
         entry.increment(ec)) {
      const std::string extension = entry->path().extension().string();
      if (extension == ".ini" || extension == ".yaml") {
        files.Input("a signal file the plug-in may read", entry->path().string());
      }
    }
  }
}

void AddConfiguredFiles(const RunOptions& options, bool own_workdir, desk::RunFiles& files) {
  const std::optional<fs::path> workdir = Workdir(options, own_workdir);
  if (!workdir) return;
  AddSignalFiles(*workdir, files);
  if (options.config.empty()) return;
  Configuration config;
  try {
    config = LoadConfig(options.config);
  } catch (const desk::Failure&) {
    return;
  }
  for (std::size_t i = 0; i < config.devices.size(); ++i) {
    const Json::Value& device = config.devices[i];
    const Json::Value app = device.get("appSetting", Json::Value());
    if (!app.isObject()) continue;
    const Json::Value map = app.get("register_map", Json::Value());
    if (!map.isString() || map.asString().empty()) continue;
    files.Input("the register map of " + desk::DeviceLabel(static_cast<int>(i)),
                (*workdir / map.asString()).string());
  }
}

}  // namespace

desk::RunFiles FilesOfRun(const RunOptions& options, bool own_workdir) {
  desk::RunFiles files;
  files.Input("the configuration", options.config);
  files.Input("the register map", options.map);
  // The documented restart: the history a run restores from and appends to.
  files.Input("the cache", options.cache, true);
  files.Input("the plug-in", options.plugin);
  AddConfiguredFiles(options, own_workdir, files);
  files.Output("--events", options.events);
  files.Output("--plugin-log", options.plugin_log);
  files.Output("--history", options.history, true);
  return files;
}

}  // namespace runner
