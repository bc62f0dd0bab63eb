#include "tools/runner/alarm_lines.h"

#include "tools/desk/program_output.h"
#include "tools/desk/terminal_text.h"

namespace runner {

AlarmLines::Entry& AlarmLines::Find(int device, std::string_view signal, std::string_view alarm) {
  if (last_ != nullptr && last_->second.next != nullptr) {
    Entry& guess = *last_->second.next;
    const Key& key = guess.first;
    if (std::get<0>(key) == device && std::get<1>(key) == signal && std::get<2>(key) == alarm) {
      return guess;
    }
  }
  // The names are copied only into an alarm's first state.
  auto found = states_.find(std::make_tuple(device, signal, alarm));
  if (found == states_.end()) {
    found = states_.emplace(Key(device, std::string(signal), std::string(alarm)), State{}).first;
  }
  return *found;
}

std::optional<std::string> AlarmLines::Note(int device, const HostCall& call) {
  if (std::string_view(call.name) != "CheckThresholdBool") return std::nullopt;
  const HostCallArgs& args = call.args;
  const std::string_view signal = args.Text("key");
  const std::string_view alarm = args.Text("alarm_id");
  const bool active = args.Flag("active");
  Entry& found = Find(device, signal, alarm);
  if (last_ != nullptr) last_->second.next = &found;
  last_ = &found;
  bool& raised = found.second.raised;
  if (raised == active) return std::nullopt;
  raised = active;
  // The ids, the signal and the text come from the configuration and the
  // signal file: shown, so that none of them can command the terminal or
  // begin a line of its own.
  std::string line = desk::DeviceLabel(device) + ": alarm " + desk::ShownText(alarm) +
                     (active ? " raised on " : " cleared on ") + desk::ShownText(signal) + " at " +
                     desk::ShownText(args.Text("value"));
  if (active) {
    line += " (level " + std::to_string(static_cast<int>(args.Number("level").value_or(0))) + ")";
    const std::string_view text = args.Text("text");
    if (!text.empty()) line += ": " + desk::ShownText(text);
  }
  return line;
}

}  // namespace runner
