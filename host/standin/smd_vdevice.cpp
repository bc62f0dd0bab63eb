// The stand-in's virtual device: every service reports its call and its
// arguments to the installed observer and answers with a neutral result.
#include "host/smd_vdevice.h"

#include "host/standin/device_settings_store.h"
#include "host/standin/report.h"

using host_standin::MakeCall;
using host_standin::Report;

SMDVDevice::SMDVDevice() = default;
SMDVDevice::~SMDVDevice() { host_standin::ForgetDevice(this); }

int SMDVDevice::DeviceIoControl(int code, const void* /*in*/, int inlen, void* /*out*/, int outlen,
                                int& written) {
  Report(this, "DeviceIoControl", [&](HostCall& call) {
    call.args.Add("code", code);
    call.args.Add("inlen", inlen);
    call.args.Add("outlen", outlen);
    call.args.Add("written", written);
  });
  return 0;
}

void SMDVDevice::Reset() { Report(this, "Reset"); }

int SMDVDevice::InitV(SMDVDevice* /*parent*/, unsigned int index, const Json::Value& /*config*/) {
  Report(this, "InitV", [&](HostCall& call) { call.args.Add("index", index); });
  return 1;
}

int SMDVDevice::Init(std::weak_ptr<SMDController> /*controller*/, unsigned int index,
                     const Json::Value& /*config*/) {
  host_standin::FillReportSettings(this, bao_setting_map_);
  Report(this, "Init", [&](HostCall& call) { call.args.Add("index", index); });
  return 1;
}

int SMDVDevice::InitSetting(const Json::Value& /*config*/) {
  Report(this, "InitSetting");
  return 1;
}

bool SMDVDevice::IsSupportDevice(const std::string& device_type) const {
  // An exact, case-sensitive comparison with the type name held in VDeviceInterface.
  return device_type == device_type_;
}

int SMDVDevice::SendSP(int data_id, const unsigned char* data, unsigned int length, bool sync) {
  Report(this, "SendSP", [&](HostCall& call) {
    call.args.Add("data_id", data_id);
    call.args.Add("length", length);
    call.args.Add("sync", sync);
    if (data != nullptr) call.bytes.assign(data, data + length);
  });
  return 1;
}

int SMDVDevice::SendDelayData(int data_id) {
  Report(this, "SendDelayData", [&](HostCall& call) { call.args.Add("data_id", data_id); });
  return 0;
}

int SMDVDevice::SendDoData(int index, char value) {
  Report(this, "SendDoData", [&](HostCall& call) {
    call.args.Add("index", index);
    call.args.Add("value", static_cast<int>(value));
  });
  return 0;
}

// The reads here and below answer with a fixed neutral value and, unlike the other services,
// report nothing to the observer.
int SMDVDevice::ReadDi(int /*index*/) { return 0; }

float SMDVDevice::ReadAi(int /*index*/) { return 0.0F; }

std::string SMDVDevice::Get_SP_Value(unsigned int /*index*/, const std::string& /*key*/) {
  return {};
}

void SMDVDevice::CheckThreshold(const std::string& id, const std::string& name, const float& value,
                                int level) {
  // The alarm is decided whether anyone listens: its state goes on.
  const Json::Value decision = host_standin::DecideAlarm(this, id, value);
  Report(this, "CheckThreshold", [&](HostCall& call) {
    call.args.Add("id", id);
    call.args.Add("name", name);
    call.args.Add("value", static_cast<double>(value));
    call.args.Add("level", level);
    if (!decision.isNull()) call.args.Add("host_alarm", decision);
  });
}

void SMDVDevice::CheckThresholdBool(int level, const std::string& key, const std::string& alarm_id,
                                    const std::string& value, const std::string& text, bool active,
                                    unsigned short report) {
  Report(this, "CheckThresholdBool", [&](HostCall& call) {
    call.args.Add("level", level);
    call.args.Add("key", key);
    call.args.Add("alarm_id", alarm_id);
    call.args.Add("value", value);
    call.args.Add("text", text);
    call.args.Add("active", active);
    call.args.Add("report", report);
  });
}

int SMDVDevice::CheckAOReport(const std::string& signal_id, float value) {
  const std::string cause = host_standin::NoteReport(this, signal_id, bao_setting_map_, value);
  Report(this, "CheckAOReport", [&](HostCall& call) {
    call.args.Add("signal_id", signal_id);
    call.args.Add("value", static_cast<double>(value));
    if (!cause.empty()) call.args.Add("cause", cause);
  });
  return 1;
}

bool SMDVDevice::DoBatchCheckThreshold(const std::vector<rule_value>& rule_values) {
  Report(this, "DoBatchCheckThreshold", [&](HostCall& call) {
    call.args.Add("rule_values", static_cast<Json::UInt64>(rule_values.size()));
  });
  for (const rule_value& rule : rule_values) {
    if (rule.triggered) return true;
  }
  return false;
}

int SMDVDevice::SaveDeviceHistory(const unsigned char* data, unsigned int length) {
  Report(this, "SaveDeviceHistory", [&](HostCall& call) {
    call.args.Add("length", length);
    if (data != nullptr) call.bytes.assign(data, data + length);
  });
  return 1;
}
