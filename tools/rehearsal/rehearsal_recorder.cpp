#include "tools/rehearsal/rehearsal_recorder.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "tools/desk/number_text.h"

namespace rehearsal {

namespace {

// The value text of CheckThresholdBool as a number, when all of it is one.
std::optional<double> NumberOf(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// A float argument in its shortest form, as the plug-in passed it.
std::string FloatText(const Json::Value& value) {
  if (!value.isNumeric()) return value.asString();
  return desk::FloatText(static_cast<double>(value.asFloat())).value_or("nan");
}

std::optional<double> FiniteOf(const Json::Value& value) {
  if (!value.isNumeric()) return std::nullopt;
  const double number = value.asDouble();
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

// The signal's key when `names` know the id, else `otherwise`.
std::string KeyOf(const runner::SignalNames* names, const std::string& id,
                  const std::string& otherwise) {
  if (names == nullptr) return otherwise;
  const auto found = names->key_by_id.find(id);
  return found == names->key_by_id.end() ? otherwise : found->second;
}

}  // namespace

std::optional<CheckCall> CheckCallOf(const HostCall& call, const runner::SignalNames* names) {
  // Most calls of a round are none: they are told apart by their first letters.
  if (call.name.compare(0, 5, "Check") != 0) return std::nullopt;
  const Json::Value& args = call.args;
  CheckCall check;
  if (call.name == "CheckThresholdBool") {
    check.kind = CheckCall::Kind::kThresholdBool;
    check.signal = args["key"].asString();
    check.alarm_id = args["alarm_id"].asString();
    check.value = args["value"].asString();
    check.number = NumberOf(check.value);
    check.active = args["active"].asBool();
  } else if (call.name == "CheckThreshold") {
    check.kind = CheckCall::Kind::kThreshold;
    check.signal = KeyOf(names, args["id"].asString(), args["name"].asString());
    check.number = FiniteOf(args["value"]);
    check.value = FloatText(args["value"]);
    const Json::Value& decision = args["host_alarm"];
    if (decision.isObject()) {
      check.decided = true;
      check.alarm_id = args["id"].asString();
      check.active = decision["active"].asBool();
    }
  } else if (call.name == "CheckAOReport") {
    check.kind = CheckCall::Kind::kReport;
    check.signal = KeyOf(names, args["signal_id"].asString(), args["signal_id"].asString());
    check.number = FiniteOf(args["value"]);
    check.value = FloatText(args["value"]);
    check.cause = args["cause"].asString();
  } else {
    return std::nullopt;
  }
  return check;
}

RehearsalRecorder::RehearsalRecorder() : next_(SetHostObserver(this)) {}

RehearsalRecorder::~RehearsalRecorder() { SetHostObserver(next_); }

void RehearsalRecorder::OnHostCall(const HostCall& call) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (call.name == "SendSP") {
      round_.published = true;
    } else if (std::optional<CheckCall> check = CheckCallOf(call, &names_)) {
      round_.checks.push_back(std::move(*check));
    }
  }
  if (next_ != nullptr) next_->OnHostCall(call);
}

void RehearsalRecorder::SetSignalNames(runner::SignalNames names) {
  const std::lock_guard<std::mutex> lock(mutex_);
  names_ = std::move(names);
}

RoundCalls RehearsalRecorder::TakeRound() {
  const std::lock_guard<std::mutex> lock(mutex_);
  RoundCalls taken = std::move(round_);
  round_ = RoundCalls{};
  // A round makes the calls the last one made: room for them at once.
  round_.checks.reserve(taken.checks.size());
  return taken;
}

}  // namespace rehearsal
