/*
 * Remembers the last state of each device's alarms and words a terminal line when a threshold call
 * changes it.
 */
#include "tools/runner/alarm_lines.h"

#include "tools/desk/program_output.h"

namespace runner {

std::optional<std::string> AlarmLines::Note(int device, const HostCall& call) {
  if (call.name != "CheckThresholdBool") return std::nullopt;
  const Json::Value& args = call.args;
  const std::string signal = args["key"].asString();
  const std::string alarm = args["alarm_id"].asString();
  const bool active = args["active"].asBool();
  // A first call creates the entry as false, so an alarm first seen cleared gives no line and one
  // first seen active does. The reference lets the new state be stored without a second lookup.
  bool& raised = raised_[{device, signal, alarm}];
  if (raised == active) return std::nullopt;
  raised = active;
  std::string line = desk::DeviceLabel(device) + ": alarm " + alarm +
                     (active ? " raised on " : " cleared on ") + signal + " at " +
                     args["value"].asString();
  if (active) {
    line += " (level " + std::to_string(args["level"].asInt()) + ")";
    const std::string text = args["text"].asString();
    if (!text.empty()) line += ": " + text;
  }
  return line;
}

}  // namespace runner
