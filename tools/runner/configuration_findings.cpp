/*
 * Reads a configuration's text, given or from its file, and splits it into devices with their
 * settings and findings. Text that cannot be read or parsed throws, while doubtful settings are
 * added to the caller's list and reading goes on.
 */
#include "tools/runner/configuration_findings.h"

#include <utility>

#include "tools/desk/exit_status.h"
#include "tools/desk/failure.h"
#include "tools/desk/program_output.h"
#include "tools/desk/regular_file.h"
#include "tools/runner/config.h"
#include "tools/runner/signal_file_findings.h"

namespace runner {

namespace fs = std::filesystem;

CheckedConfiguration ReadCheckedConfiguration(const ConfigurationRequest& request, Findings& out) {
  std::string text;
  if (request.text) {
    text = *request.text;
  } else {
    desk::FileText file = desk::ReadRegularText(request.config, kMaxConfigBytes,
                                                {"the configuration", "a configuration file"});
    if (!file.ok) throw desk::Failure(desk::kExitUsage, file.error);
    text = std::move(file.bytes);
  }
  CheckedConfiguration checked;
  checked.start = fs::current_path();
  checked.name = request.text ? request.config : ShownPath(request.config, checked.start);
  const Json::Value root = ParseConfigText(text, checked.name);
  const ConfigSource source{text, checked.name};

  // Decided by the member, not the count: a "devices" array of one element still gets the prefix
  // "device 0: ".
  const bool several = root.isMember("devices");
  if (several) RootFindings(source, root, out);
  const std::vector<Json::Value> objects = DeviceObjects(text, checked.name, root);
  for (std::size_t i = 0; i < objects.size(); ++i) {
    CheckedDevice& device = checked.devices.emplace_back();
    device.config = objects[i];
    device.who = several ? desk::DeviceLabel(static_cast<int>(i)) + ": " : "";
    device.settings =
        ReadDeviceSettings(source, device.config, device.who, request.unit.has_value(), out);
    // Replaced only after the settings are read, so that the findings concern the address written
    // in the file. A device that is no object is left alone, since member access on a text or a
    // number would throw.
    if (request.unit && device.config.isObject()) {
      device.config["ip"] = request.unit->host;
      device.config["port"] = request.unit->port;
    }
  }
  return checked;
}

}  // namespace runner
