#include "tools/runner/config_check.h"

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include "host/smd_controller.h"
#include "modbus-device/device_values.h"
#include "modbus-device/line_prefix.h"
#include "tools/desk/exit_status.h"
#include "tools/desk/failure.h"
#include "tools/desk/program_output.h"
#include "tools/desk/regular_file.h"
#include "tools/register-map/device_map.h"
#include "tools/runner/config.h"
#include "tools/runner/driven_device.h"
#include "tools/runner/driver.h"
#include "tools/runner/host_bridge.h"
#include "tools/runner/output.h"
#include "tools/runner/plugin_output.h"
#include "tools/runner/settings_findings.h"
#include "tools/runner/signal_file_findings.h"
#include "unidata/settings_mode.h"

namespace runner {

namespace fs = std::filesystem;

namespace {

// The plug-in's lines about one device's settings that the check reads:
// one for its map and one for each signal the map does not name. A
// plug-in that says more than this about one device has its first ones
// unheard; the lines are short, so that the room they take stays small.
constexpr std::size_t kHeardLines = 4096;

// The working directory for the check's length, and back after it.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& workdir) : start_(fs::current_path()) {
    EnterWorkdir(workdir);
  }
  ~WorkingDirectory() {
    std::error_code ignored;
    fs::current_path(start_, ignored);
  }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;
  const fs::path& Start() const { return start_; }

 private:
  fs::path start_;
};

// One configured device as the check goes through it.
struct CheckedDevice {
  Json::Value config;
  DeviceSettings settings;
  std::string who;  // "device 1: ", or empty in a file of one device
};

// Puts the plug-in's lines about one device's map into findings.
class MapLines {
 public:
  MapLines(const CheckedDevice& device, const std::string& config_name,
           const SignalFileReading& signal_file, const fs::path& start, Findings& out)
      : device_(device),
        config_name_(config_name),
        signal_file_(signal_file),
        start_(start),
        out_(out) {}

  void Hear(const std::string& said) {
    const std::string map_line = modbusdevice::kMapLineStart;
    const std::string without = modbusdevice::kWithoutValues;
    if (said.rfind(map_line, 0) == 0) {
      const std::string rest = said.substr(map_line.size());
      if (rest.size() > without.size() &&
          rest.compare(rest.size() - without.size(), without.size(), without) == 0) {
        MapError(rest.substr(0, rest.size() - without.size()));
      }
      return;
    }
    const std::string signal_start = modbusdevice::kSignalLineStart;
    const std::size_t not_in = said.find(modbusdevice::kNotInMap);
    if (said.rfind(signal_start, 0) == 0 && not_in != std::string::npos) {
      const std::string signal = said.substr(signal_start.size(), not_in - signal_start.size());
      std::string map = said.substr(not_in + std::string(modbusdevice::kNotInMap).size());
      map = map.substr(0, map.rfind(';'));
      Unmapped(signal, map);
    }
  }

 private:
  // "NAME:LINE: what" at the map's line; "NAME: what" (a map that cannot be
  // read at all) where the configuration names it.
  void MapError(const std::string& error) {
    const std::string effect = std::string(modbusdevice::kWithoutValues).substr(2);
    if (const std::optional<Finding> at_line = AtLine(error)) {
      out_.push_back({ShownPath(at_line->file, start_), at_line->line,
                      device_.who + "register map: " + at_line->text + ": " + effect});
      return;
    }
    const std::size_t colon = error.find(": ");
    const std::string name = error.substr(0, colon);
    const bool configured = device_.settings.register_map_line != 0;
    const std::string resolved = registermap::ResolvedFrom(name);
    out_.push_back({config_name_,
                    configured ? device_.settings.register_map_line : device_.settings.line,
                    device_.who + (configured ? "register map " : "the type's register map ") +
                        error + resolved + ": " + effect +
                        "; fix the map or its path (a relative one is taken from the working "
                        "directory), or write \"\" for no map"});
  }

  // "NAME:LINE: what" split at the first ":LINE: "; nothing for an error
  // that names no line.
  static std::optional<Finding> AtLine(const std::string& error) {
    for (std::size_t colon = error.find(':'); colon != std::string::npos;
         colon = error.find(':', colon + 1)) {
      const std::size_t digits = colon + 1;
      std::size_t end = digits;
      while (end < error.size() && std::isdigit(static_cast<unsigned char>(error[end])) != 0) ++end;
      if (colon == 0 || end == digits || end - digits > 9 || error.compare(end, 2, ": ") != 0) {
        continue;
      }
      return Finding{error.substr(0, colon), std::stoi(error.substr(digits, end - digits)),
                     error.substr(end + 2)};
    }
    return std::nullopt;
  }

  void Unmapped(const std::string& signal, const std::string& map) {
    const bool thresholds = device_.settings.mode == unidata::kThresholdTableMode;
    const auto& lines = thresholds ? device_.settings.signal_lines : signal_file_.ai_lines;
    const std::string file = thresholds ? config_name_ : signal_file_.shown;
    const std::string text =
        device_.who + (thresholds ? "threshold signal \"" : "[AI] signal \"") + signal +
        "\" is not a value of the register map " + map + ": " +
        (thresholds ? "its thresholds never see a value and never raise" : "it is never checked") +
        "; name a value of the map (a [section] of it)";
    const auto found = lines.find(signal);
    if (found == lines.end()) {
      out_.push_back({config_name_, device_.settings.line, text});
      return;
    }
    for (const int line : found->second) out_.push_back({file, line, text});
  }

  const CheckedDevice& device_;
  const std::string& config_name_;
  const SignalFileReading& signal_file_;
  const fs::path& start_;
  Findings& out_;
};

// Has the plug-in make each addressed device and run Init and InitSetting
// as a run does, and turns what it says into findings.
void HearThePlugin(const CheckRequest& request, const std::vector<CheckedDevice>& devices,
                   const std::string& config_name, const fs::path& start, Findings& out) {
  // The plug-in's lines during the check are heard, not shown.
  PluginOutput heard(std::cout, PluginOutput::Destination::Nowhere(), kHeardLines);
  HostBridge bridge(heard);
  LoadedPlugin plugin = LoadPlugin(request.plugin);
  const WorkingDirectory workdir(request.workdir);
  const auto controller = std::make_shared<SMDController>();
  std::vector<DrivenDevice> made;
  made.reserve(devices.size());
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const CheckedDevice& checked = devices[i];
    if (!checked.config.isObject() || !checked.settings.addressed ||
        checked.settings.mode_refused) {
      continue;
    }
    const Finding at_device{config_name, checked.settings.line, checked.who};
    DrivenDevice& device = made.emplace_back(static_cast<int>(i), checked.config);
    try {
      device.Create(ProviderOf(plugin, device, checked.config), request.plugin, bridge);
    } catch (const desk::Failure& e) {
      if (e.Status() != desk::kExitUsage) throw;
      out.push_back({config_name, checked.settings.type_line, e.what()});
      continue;
    }
    SignalFileReading signal_file;
    if (checked.settings.mode == unidata::kSignalFileMode) {
      signal_file = ReadDeviceSignalFile(checked.config["data_id"].asUInt(), device.DeviceType(),
                                         at_device, start, out);
    }
    const std::uint64_t mark = heard.Mark();
    try {
      device.Init(controller);
      device.InitSetting();
    } catch (const desk::Failure& e) {
      if (!signal_file.refused) out.push_back({config_name, checked.settings.line, e.what()});
    }
    const std::string prefix = modbusdevice::LinePrefix(
        device.DeviceType(), checked.config["ip"].asString(), checked.config["port"].asUInt());
    MapLines map_lines(checked, config_name, signal_file, start, out);
    for (const std::string& line : heard.LinesSince(mark)) {
      if (line.rfind(prefix, 0) == 0) map_lines.Hear(line.substr(prefix.size()));
    }
  }
}

}  // namespace

Findings CheckConfiguration(const CheckRequest& request) {
  std::string text;
  if (request.text) {
    text = *request.text;
  } else {
    desk::FileText file = desk::ReadRegularText(request.config, kMaxConfigBytes,
                                                {"the configuration", "a configuration file"});
    if (!file.ok) throw desk::Failure(desk::kExitUsage, file.error);
    text = std::move(file.bytes);
  }
  const fs::path start = fs::current_path();
  const std::string name = request.text ? request.config : ShownPath(request.config, start);
  const Json::Value root = ParseConfigText(text, name);
  const ConfigSource source{text, name};

  Findings findings;
  const bool several = root.isMember("devices");
  if (several) RootFindings(source, root, findings);
  std::vector<CheckedDevice> devices;
  const std::vector<Json::Value> objects = DeviceObjects(text, name, root);
  for (std::size_t i = 0; i < objects.size(); ++i) {
    CheckedDevice& device = devices.emplace_back();
    device.config = objects[i];
    device.who = several ? desk::DeviceLabel(static_cast<int>(i)) + ": " : "";
    device.settings =
        ReadDeviceSettings(source, device.config, device.who, request.unit.has_value(), findings);
    if (request.unit && device.config.isObject()) {
      device.config["ip"] = request.unit->host;
      device.config["port"] = request.unit->port;
    }
  }
  HearThePlugin(request, devices, name, start, findings);
  return findings;
}

void WarnFindings(const Findings& findings) {
  for (const Finding& finding : findings) PrintWarning(FindingPlace(finding));
}

}  // namespace runner
