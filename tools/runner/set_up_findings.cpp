/*
 * Turns what happens while one device is set up into findings that point at a line of the
 * configuration, the signal file or the register map. BeforeInit reads the signal file and keeps
 * the reading; Failed and Heard depend on it afterwards, so it has to come first. Heard picks out
 * the device's own lines by their prefix and passes them to MapLines, which recognises them by the
 * text constants shared with modbus-device and appends to the caller's list.
 */
#include "tools/runner/set_up_findings.h"

#include <cctype>
#include <filesystem>
#include <optional>

#include "modbus-device/device_values.h"
#include "modbus-device/line_prefix.h"
#include "tools/register-map/device_map.h"
#include "tools/runner/driven_device.h"
#include "unidata/settings_mode.h"

namespace runner {

namespace fs = std::filesystem;

namespace {

// Puts the plug-in's lines about one device's map into findings.
class MapLines {
 public:
  // Holds references only, so it must not outlive the call to Heard that makes it.
  MapLines(const CheckedDevice& device, const std::string& config_name,
           const SignalFileReading& signal_file, const fs::path& start, Findings& out)
      : device_(device),
        config_name_(config_name),
        signal_file_(signal_file),
        start_(start),
        out_(out) {}

  // Sorts a line by how it starts. A map line counts as an error only when it ends in
  // kWithoutValues, and other map lines are dropped; a signal line must also contain kNotInMap,
  // with the signal's name before it and the map's after it.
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
      // Cuts the advice from the last semicolon on; without a semicolon rfind gives npos and the
      // whole text stays.
      map = map.substr(0, map.rfind(';'));
      Unmapped(signal, map);
    }
  }

 private:
  // "NAME:LINE: what" at the map's line; "NAME: what" (a map that cannot be
  // read at all) where the configuration names it.
  void MapError(const std::string& error) {
    // Drops the constant's first two characters, since the messages below put their own ": "
    // before it.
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
      // At most nine digits are taken, so std::stoi below cannot overflow a 32-bit int.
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
    // Threshold signals are looked up among the configuration's lines, others among the [AI] lines
    // that BeforeInit read; file must be chosen by the same test, or the line numbers would point
    // into the wrong file.
    const auto& lines = thresholds ? device_.settings.signal_lines : signal_file_.ai_lines;
    const std::string file = thresholds ? config_name_ : signal_file_.shown;
    const std::string text =
        device_.who + (thresholds ? "threshold signal \"" : "[AI] signal \"") + signal +
        "\" is not a value of the register map " + map + ": " +
        (thresholds ? "its thresholds never see a value and never raise" : "it is never checked") +
        "; name a value of the map (a [section] of it)";
    const auto found = lines.find(signal);
    // A signal with no known line is still reported, at the device's line.
    if (found == lines.end()) {
      out_.push_back({config_name_, device_.settings.line, text});
      return;
    }
    // A signal written on several lines gets a finding at each of them.
    for (const int line : found->second) out_.push_back({file, line, text});
  }

  const CheckedDevice& device_;
  const std::string& config_name_;
  const SignalFileReading& signal_file_;
  const fs::path& start_;
  Findings& out_;
};

}  // namespace

SetUpFindings::SetUpFindings(const CheckedConfiguration& configuration, std::size_t index)
    : configuration_(configuration), device_(configuration.devices.at(index)) {}

bool SetUpFindings::Settable() const {
  return device_.config.isObject() && device_.settings.addressed && !device_.settings.mode_refused;
}

void SetUpFindings::BeforeInit(const DrivenDevice& device, Findings& out) {
  // In other modes no signal file is read, and signal_file_ stays as it was constructed.
  if (device_.settings.mode != unidata::kSignalFileMode) return;
  const Finding at_device{configuration_.name, device_.settings.line, device_.who};
  signal_file_ = ReadDeviceSignalFile(device_.config["data_id"].asUInt(), device.DeviceType(),
                                      at_device, configuration_.start, out);
}

void SetUpFindings::Failed(const std::string& what, Findings& out) const {
  if (!signal_file_.refused) out.push_back({configuration_.name, device_.settings.line, what});
}

void SetUpFindings::Heard(const DrivenDevice& device, const std::vector<std::string>& heard,
                          Findings& out) const {
  // Type, address and port make up the prefix that tells this device's lines from others; it is
  // stripped because Hear matches from the first character.
  const std::string prefix = modbusdevice::LinePrefix(
      device.DeviceType(), device_.config["ip"].asString(), device_.config["port"].asUInt());
  MapLines map_lines(device_, configuration_.name, signal_file_, configuration_.start, out);
  for (const std::string& line : heard) {
    if (line.rfind(prefix, 0) == 0) map_lines.Hear(line.substr(prefix.size()));
  }
}

}  // namespace runner
