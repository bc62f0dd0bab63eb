// The stand-in's socket-device base: configuration of the address, and
// socket services that report their calls without opening anything.
#include "host/smd_socket_device.h"

#include "host/standin/device_address.h"
#include "host/standin/device_settings_store.h"
#include "host/standin/report.h"

using host_standin::MakeCall;
using host_standin::Report;

namespace {

// Sets `out` when the member keeps the host's rule.
template <typename T, typename Read>
bool ReadMember(const Json::Value& value, Read read, T& out) {
  // The reader returns an optional; when that is empty, `out` keeps its earlier value.
  const auto taken = read(value);
  if (taken) out = *taken;
  return taken.has_value();
}

}  // namespace

SMDSocketDevice::SMDSocketDevice() = default;
SMDSocketDevice::~SMDSocketDevice() = default;

int SMDSocketDevice::Init(std::weak_ptr<SMDController> /*controller*/, unsigned int index,
                          const Json::Value& config) {
  // The host's settings of the device are in place before it loads its own.
  host_standin::FillReportSettings(this, bao_setting_map_);
  HostCall call = MakeCall(this, "Init");
  call.args.Add("index", index);
  bool ok = config.isObject();
  if (ok) {
    // Each member is read on its own, so one bad value leaves the others set.
    ok = ReadMember(config["data_id"], host_standin::DataIdOf, data_id_);
    ok = ReadMember(config["ip"], host_standin::IpOf, ip_address_) && ok;
    ok = ReadMember(config["port"], host_standin::PortOf, port_) && ok;
  }
  call.args.Add("ok", ok);
  Report(std::move(call));
  return ok ? 1 : 0;
}

int SMDSocketDevice::process(int handle, unsigned char* data, int length) {
  // A virtual call, so a derived class that overrides only process_data also receives what comes
  // in through process.
  return process_data(handle, data, length);
}

int SMDSocketDevice::process_data(int /*handle*/, unsigned char* /*data*/, int /*length*/) {
  return 0;
}

void SMDSocketDevice::OnConnected(int handle) {
  Report(this, "OnConnected", [&](HostCall& call) { call.args.Add("handle", handle); });
}

int SMDSocketDevice::RefreshStatus() {
  Report(this, "RefreshStatus");
  return 0;
}

int SMDSocketDevice::StartSocket(const std::string& address, unsigned short port) {
  Report(this, "StartSocket", [&](HostCall& call) {
    call.args.Add("address", address);
    call.args.Add("port", port);
  });
  return -1;
}

int SMDSocketDevice::CloseSocket(int handle) {
  Report(this, "CloseSocket", [&](HostCall& call) { call.args.Add("handle", handle); });
  return 0;
}

int SMDSocketDevice::SendSocketData(int handle, const unsigned char* /*data*/,
                                    unsigned int length) {
  Report(this, "SendSocketData", [&](HostCall& call) {
    call.args.Add("handle", handle);
    call.args.Add("length", length);
  });
  return -1;
}

int SMDSocketDevice::SendSocketData(int handle,
                                    const std::vector<boost::asio::const_buffer>& buffers) {
  Report(this, "SendSocketData", [&](HostCall& call) {
    call.args.Add("handle", handle);
    std::size_t length = 0;
    for (const auto& buffer : buffers) length += buffer.size();
    call.args.Add("length", static_cast<Json::UInt64>(length));
  });
  return -1;
}
