#pragma once

#include <map>
#include <string>

#include <json/value.h>

#include "host/smd_vdevice.h"

// The stand-in's side of the host settings (host_settings.h): what its
// device services read and keep of them, by device. Safe to use from
// several threads.
namespace host_standin {

// Puts a report setting under each signal id that has one, as the host
// base does before the device loads its own settings.
void FillReportSettings(const SMDVDevice* device,
                        std::map<std::string, SMDVDevice::BAOSetting>& settings);

// The host's alarm decision on a value checked under `check_id`, as the
// CheckThreshold call reports it: {"active", "level"} and, while active,
// {"side": "upper"/"lower", "limit"}; null when the signal has no limit.
Json::Value DecideAlarm(const SMDVDevice* device, const std::string& check_id, float value);

// Why the device reported `value` under `signal_id` (ReportCause), taking
// its setting after the report; the report becomes the last one. Empty
// when the device keeps no setting under that id.
std::string NoteReport(const SMDVDevice* device, const std::string& signal_id,
                       const std::map<std::string, SMDVDevice::BAOSetting>& settings, float value);

// A device destroyed: its settings and states go.
void ForgetDevice(const SMDVDevice* device);

}  // namespace host_standin
