/*
 * Checks a configuration by reading its text and then setting up its devices in the real plug-in,
 * without polling. Both steps append to one list of findings, those of the text first. The
 * configuration is read before the working directory changes, so its path is taken from where the
 * check was started.
 */
#include "tools/runner/config_check.h"

#include <filesystem>
#include <iostream>
#include <memory>
#include <vector>

#include "host/smd_controller.h"
#include "tools/desk/exit_status.h"
#include "tools/desk/failure.h"
#include "tools/runner/configuration_findings.h"
#include "tools/runner/driven_device.h"
#include "tools/runner/driver.h"
#include "tools/runner/host_bridge.h"
#include "tools/runner/output.h"
#include "tools/runner/plugin_output.h"
#include "tools/runner/set_up_findings.h"

namespace runner {

namespace fs = std::filesystem;

namespace {

// The working directory for the check's length, and back after it.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& workdir) : start_(fs::current_path()) {
    EnterWorkdir(workdir);
  }
  ~WorkingDirectory() {
    // The overload with an error code does not throw, as a destructor must not.
    std::error_code ignored;
    fs::current_path(start_, ignored);
  }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;
  const fs::path& Start() const { return start_; }

 private:
  fs::path start_;
};

// Has the plug-in make each device its Init can take and run Init and
// InitSetting as a run does, and turns what it says into findings.
void HearThePlugin(const CheckRequest& request, const CheckedConfiguration& configuration,
                   Findings& out) {
  // The plug-in's lines during the check are heard, not shown.
  PluginOutput heard(std::cout, PluginOutput::Destination::Nowhere(), kSetUpLinesHeard);
  HostBridge bridge(heard);
  // Loaded before the directory changes, so that a relative plug-in path counts from the starting
  // directory. Locals go in reverse order, so the devices are destroyed before the plug-in that
  // made them.
  LoadedPlugin plugin = LoadPlugin(request.plugin);
  const WorkingDirectory workdir(request.workdir);
  const auto controller = std::make_shared<SMDController>();
  std::vector<DrivenDevice> made;
  // Room for every device up front: growth would move devices whose references and pointers are in
  // use.
  made.reserve(configuration.devices.size());
  for (std::size_t i = 0; i < configuration.devices.size(); ++i) {
    const CheckedDevice& checked = configuration.devices[i];
    SetUpFindings findings(configuration, i);
    if (!findings.Settable()) continue;
    DrivenDevice& device = made.emplace_back(static_cast<int>(i), checked.config);
    try {
      device.Create(ProviderOf(plugin, device, checked.config), request.plugin, bridge);
    } catch (const desk::Failure& e) {
      // Only a usage failure becomes a finding, placed at the device's type line. Any other, such
      // as create() throwing, ends the whole check.
      if (e.Status() != desk::kExitUsage) throw;
      out.push_back({configuration.name, checked.settings.type_line, e.what()});
      continue;
    }
    findings.BeforeInit(device, out);
    // Marked before Init, so that the lines heard below are those of this device's set-up alone.
    const std::uint64_t mark = heard.Mark();
    try {
      device.Init(controller);
      device.InitSetting();
    } catch (const desk::Failure& e) {
      // A failed Init skips InitSetting, but the lines said up to then are still turned into
      // findings.
      findings.Failed(e.what(), out);
    }
    findings.Heard(device, heard.LinesSince(mark), out);
  }
}

}  // namespace

Findings CheckConfiguration(const CheckRequest& request) {
  Findings findings;
  const CheckedConfiguration configuration =
      ReadCheckedConfiguration({request.config, request.text, request.unit}, findings);
  HearThePlugin(request, configuration, findings);
  return findings;
}

void WarnFindings(const Findings& findings) {
  for (const Finding& finding : findings) PrintWarning(FindingPlace(finding));
}

}  // namespace runner
