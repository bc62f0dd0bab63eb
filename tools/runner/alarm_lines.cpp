#include "tools/runner/alarm_lines.h"

#include "tools/desk/program_output.h"
#include "tools/desk/terminal_text.h"

namespace runner {

std::optional<std::string> AlarmLines::Note(int device, const HostCall& call) {
  if (call.name != "CheckThresholdBool") return std::nullopt;
  const Json::Value& args = call.args;
  const std::string signal = args["key"].asString();
  const std::string alarm = args["alarm_id"].asString();
  const bool active = args["active"].asBool();
  bool& raised = raised_[{device, signal, alarm}];
  if (raised == active) return std::nullopt;
  raised = active;
  // The ids, the signal and the text come from the configuration and the
  // signal file: shown, so that none of them can command the terminal or
  // begin a line of its own.
  std::string line = desk::DeviceLabel(device) + ": alarm " + desk::ShownText(alarm) +
                     (active ? " raised on " : " cleared on ") + desk::ShownText(signal) + " at " +
                     desk::ShownText(args["value"].asString());
  if (active) {
    line += " (level " + std::to_string(args["level"].asInt()) + ")";
    const std::string text = args["text"].asString();
    if (!text.empty()) line += ": " + desk::ShownText(text);
  }
  return line;
}

}  // namespace runner
