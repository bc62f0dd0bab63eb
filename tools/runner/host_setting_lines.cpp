/*
 * Builds the terminal lines for reports and host alarms from the arguments of CheckAOReport and
 * CheckThreshold calls. Note picks the call, KeyOf turns its id into a signal key, and ValueText
 * adds the unit filed under that key. What is remembered between calls is the last alarm state for
 * each device and check id, which limits alarm lines to changes.
 */
#include "tools/runner/host_setting_lines.h"

#include "tools/desk/number_text.h"
#include "tools/desk/program_output.h"
#include "tools/desk/terminal_text.h"

namespace runner {

void HostSettingLines::AddDevice(int device, SignalNames names) {
  names_[device] = std::move(names);
}

std::string HostSettingLines::KeyOf(int device, const std::string& id,
                                    const std::string& otherwise) const {
  const auto names = names_.find(device);
  if (names != names_.end()) {
    const auto key = names->second.key_by_id.find(id);
    if (key != names->second.key_by_id.end()) return key->second;
  }
  // No key is known for the id: a report then shows the id itself, an alarm the name given in the
  // call.
  return otherwise;
}

std::string HostSettingLines::ValueText(int device, const std::string& key,
                                        const Json::Value& value) const {
  std::string text = value.isNumeric() ? desk::FloatText(value.asDouble()).value_or("nan")
                                       : desk::ShownText(value.asString());
  const auto names = names_.find(device);
  if (names != names_.end()) {
    const auto unit = names->second.unit_by_key.find(key);
    if (unit != names->second.unit_by_key.end()) text += " " + desk::ShownText(unit->second);
  }
  return text;
}

std::optional<std::string> HostSettingLines::Note(int device, const HostCall& call) {
  // Most calls give no line: their arguments are read only for one.
  const HostCallArgs& args = call.args;
  const std::string_view name = call.name;
  if (name == "CheckAOReport") {
    const std::string id = args["signal_id"].asString();
    const std::string key = KeyOf(device, id, id);
    std::string line = desk::DeviceLabel(device) + ": report " + desk::ShownText(key) + " = " +
                       ValueText(device, key, args["value"]);
    if (args.Has("cause")) line += " (" + args["cause"].asString() + ")";
    return line;
  }
  if (name != "CheckThreshold" || !args.Has("host_alarm")) return std::nullopt;
  const Json::Value& decision = args["host_alarm"];
  const std::string id(args.Text("id"));
  const bool active = decision["active"].asBool();
  // A new entry starts as false, so a first check that is not active gives no line. For active
  // readings of false, true, true, false, the second gives the raised line and the fourth the
  // cleared one.
  bool& raised = raised_[{device, id}];
  if (raised == active) return std::nullopt;
  raised = active;
  const std::string key = KeyOf(device, id, args["name"].asString());
  std::string line = desk::DeviceLabel(device) + ": host alarm " + desk::ShownText(id) +
                     (active ? " raised on " : " cleared on ") + desk::ShownText(key) + " at " +
                     ValueText(device, key, args["value"]);
  // A cleared line ends at the value. Here a side other than "upper" reads as the lower limit.
  if (active) {
    line += " (level " + std::to_string(decision["level"].asInt()) + "): " +
            (decision["side"].asString() == "upper" ? "above the upper limit "
                                                    : "below the lower limit ") +
            ValueText(device, key, decision["limit"]);
  }
  return line;
}

}  // namespace runner
