// The host settings of each device that the stand-in keeps, and the states
// its services derive from them: the alarm of each limited signal, the last
// report of each reported one.
#include "host/standin/host_settings.h"

#include <mutex>
#include <utility>

#include "host/standin/device_settings_store.h"
#include "host/standin/host_limits.h"
#include "host/standin/report_cause.h"

namespace host_standin {

namespace {

// An entry may hold last reports without any settings, since NoteReport creates one for a device
// it has not met.
struct DeviceEntry {
  DeviceSettings settings;
  std::map<std::string, LimitState> alarms;        // by check id
  std::map<std::string, LastReport> last_reports;  // by signal id
};

// The mutex guards the map and everything inside its entries; references into them are used only
// while it is held.
struct Store {
  std::mutex mutex;
  std::map<const SMDVDevice*, DeviceEntry> devices;
};

Store& TheStore() {
  static Store store;
  return store;
}

bool HasLimit(const HostLimits& limits) { return limits.upper || limits.lower; }

}  // namespace

void SetDeviceSettings(const SMDVDevice* device, DeviceSettings settings) {
  Store& store = TheStore();
  const std::lock_guard<std::mutex> lock(store.mutex);
  DeviceEntry& entry = store.devices[device];
  // Dropping the whole entry also drops alarm states and last reports, so new settings start with
  // no active alarm.
  entry = DeviceEntry{};
  entry.settings = std::move(settings);
}

void FillReportSettings(const SMDVDevice* device,
                        std::map<std::string, SMDVDevice::BAOSetting>& settings) {
  Store& store = TheStore();
  const std::lock_guard<std::mutex> lock(store.mutex);
  const auto found = store.devices.find(device);
  if (found == store.devices.end()) return;
  for (const SignalSettings& signal : found->second.settings.signals) {
    const ReportSetting& report = signal.report;
    // With no report rule the signal is skipped, and whatever the caller's map holds under that id
    // stays untouched.
    if (!report.delta && !report.percent && !report.period_minutes) continue;
    SMDVDevice::BAOSetting& setting = settings[signal.signal_id];
    // Starts from defaults, so nothing from an earlier entry survives, last_report_time included.
    // A signal with only delta 0.5 ends with delta enabled at 0.5, and percent and period disabled
    // at 0.
    setting = SMDVDevice::BAOSetting{};
    setting.delta_enabled = report.delta.has_value();
    setting.delta = report.delta.value_or(0.0F);
    setting.percent_enabled = report.percent.has_value();
    setting.percent = report.percent.value_or(0.0F);
    setting.period_enabled = report.period_minutes.has_value();
    setting.period_minutes = report.period_minutes.value_or(0.0F);
  }
}

Json::Value DecideAlarm(const SMDVDevice* device, const std::string& check_id, float value) {
  Store& store = TheStore();
  const std::lock_guard<std::mutex> lock(store.mutex);
  const auto found = store.devices.find(device);
  if (found == store.devices.end()) return Json::Value();
  DeviceEntry& entry = found->second;
  for (const SignalSettings& signal : entry.settings.signals) {
    // The first signal with this check id and at least one limit decides; later ones under the
    // same id are not reached.
    if (signal.check_id != check_id || !HasLimit(signal.limits)) continue;
    LimitState& state = entry.alarms[check_id];
    // With only an upper limit of 50, a value of 51 raises the alarm and a following 50 clears it.
    state = NextState(signal.limits, state, value);
    Json::Value decision(Json::objectValue);
    decision["active"] = state.active;
    decision["level"] = signal.limits.level;
    if (state.active) {
      const bool upper = state.side == LimitSide::kUpper;
      decision["side"] = upper ? "upper" : "lower";
      // The side was set by a limit that was present, and settings and alarms are replaced
      // together, so the optional read here holds a value.
      decision["limit"] = static_cast<double>(upper ? *signal.limits.upper : *signal.limits.lower);
    }
    return decision;
  }
  return Json::Value();
}

std::string NoteReport(const SMDVDevice* device, const std::string& signal_id,
                       const std::map<std::string, SMDVDevice::BAOSetting>& settings, float value) {
  const auto setting = settings.find(signal_id);
  if (setting == settings.end()) return {};
  Store& store = TheStore();
  const std::lock_guard<std::mutex> lock(store.mutex);
  // A device without settings of ours may still have its own map entries.
  LastReport& last = store.devices[device].last_reports[signal_id];
  // The cause is worked out before the next line overwrites the previous report it is judged
  // against.
  std::string cause = ReportCause(setting->second, last, value, setting->second.last_report_time);
  last = LastReport{value, setting->second.last_report_time};
  return cause;
}

void ForgetDevice(const SMDVDevice* device) {
  Store& store = TheStore();
  const std::lock_guard<std::mutex> lock(store.mutex);
  // Without this, a later device at the same address would inherit the old settings and states.
  // Erasing an unknown device does nothing.
  store.devices.erase(device);
}

}  // namespace host_standin
