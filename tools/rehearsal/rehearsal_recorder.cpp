#include "tools/rehearsal/rehearsal_recorder.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <utility>

#include "tools/desk/number_text.h"

namespace rehearsal {

namespace {

// The value text of CheckThresholdBool as a number, when all of it is one.
std::optional<double> NumberOf(const std::string& text) {
  if (text.empty()) return std::nullopt;
  // A plain decimal of a normal value reads the same either way, and
  // from_chars reads it several times faster; strtod is left the rest (a
  // sign or a space before it, hexadecimal, zero, values at the edges of the
  // range), which it reads as it always has.
  double plain = 0;
  const char* const text_end = text.data() + text.size();
  const std::from_chars_result read = std::from_chars(text.data(), text_end, plain);
  if (read.ec == std::errc() && read.ptr == text_end && std::isnormal(plain)) return plain;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// A float argument in its shortest form, as the plug-in passed it.
std::string FloatText(const HostCallArgs& args, const char* key) {
  const std::optional<double> number = args.Number(key);
  if (!number) return args[key].asString();
  return desk::FloatText(static_cast<double>(static_cast<float>(*number))).value_or("nan");
}

std::optional<double> FiniteOf(const HostCallArgs& args, const char* key) {
  const std::optional<double> number = args.Number(key);
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return number;
}

// The signal's key when `names` know the id, else `otherwise`.
std::string KeyOf(const runner::SignalNames* names, std::string_view id,
                  std::string_view otherwise) {
  if (names != nullptr) {
    const auto found = names->key_by_id.find(std::string(id));
    if (found != names->key_by_id.end()) return found->second;
  }
  return std::string(otherwise);
}

}  // namespace

std::optional<CheckCall> CheckCallOf(const HostCall& call, const runner::SignalNames* names) {
  // Most calls of a round are none: they are told apart by their first letters.
  const std::string_view name = call.name;
  if (name.compare(0, 5, "Check") != 0) return std::nullopt;
  const HostCallArgs& args = call.args;
  CheckCall check;
  if (name == "CheckThresholdBool") {
    check.kind = CheckCall::Kind::kThresholdBool;
    check.signal = args.Text("key");
    check.alarm_id = args.Text("alarm_id");
    check.value = args.Text("value");
    check.number = NumberOf(check.value);
    check.active = args.Flag("active");
  } else if (name == "CheckThreshold") {
    check.kind = CheckCall::Kind::kThreshold;
    check.signal = KeyOf(names, args.Text("id"), args.Text("name"));
    check.number = FiniteOf(args, "value");
    check.value = FloatText(args, "value");
    if (args.Has("host_alarm")) {
      const Json::Value& decision = args["host_alarm"];
      if (decision.isObject()) {
        check.decided = true;
        check.alarm_id = args.Text("id");
        check.active = decision["active"].asBool();
      }
    }
  } else if (name == "CheckAOReport") {
    check.kind = CheckCall::Kind::kReport;
    check.signal = KeyOf(names, args.Text("signal_id"), args.Text("signal_id"));
    check.number = FiniteOf(args, "value");
    check.value = FloatText(args, "value");
    check.cause = args.Text("cause");
  } else {
    return std::nullopt;
  }
  return check;
}

void RehearsalRecorder::OnHostCall(int /*index*/, const HostCall& call) {
  // The rehearsal drives one device: every call is its.
  const std::lock_guard<std::mutex> lock(mutex_);
  if (std::string_view(call.name) == "SendSP") {
    round_.published = true;
  } else if (std::optional<CheckCall> check = CheckCallOf(call, &names_)) {
    round_.checks.push_back(std::move(*check));
  }
}

void RehearsalRecorder::SetSignalNames(runner::SignalNames names) {
  const std::lock_guard<std::mutex> lock(mutex_);
  names_ = std::move(names);
}

void RehearsalRecorder::TakeRound(RoundCalls& into) {
  into.published = false;
  into.checks.clear();
  const std::lock_guard<std::mutex> lock(mutex_);
  // The next round gathers into the room of the one before: a round makes
  // the calls the last one made, and no round allocates for them.
  std::swap(into, round_);
}

}  // namespace rehearsal
