// The stand-in's socket-device base: configuration of the address, and
// socket services that report their calls without opening anything.
#include "host/smd_socket_device.h"

#include <arpa/inet.h>

#include "host/standin/report.h"

using host_standin::MakeCall;
using host_standin::Report;

namespace {

bool ReadDataId(const Json::Value& config, std::uint32_t& out) {
  const Json::Value& value = config["data_id"];
  if (!value.isUInt()) return false;
  out = value.asUInt();
  return true;
}

bool ReadIpv4(const Json::Value& config, std::string& out) {
  const Json::Value& value = config["ip"];
  if (!value.isString()) return false;
  in_addr parsed{};
  const std::string text = value.asString();
  // inet_pton reads up to the first NUL: "127.0.0.1\0junk" is not an address.
  if (text.find('\0') != std::string::npos) return false;
  if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) return false;
  out = text;
  return true;
}

bool ReadPort(const Json::Value& config, std::uint16_t& out) {
  const Json::Value& value = config["port"];
  if (!value.isUInt() || value.asUInt() < 1 || value.asUInt() > 65535) return false;
  out = static_cast<std::uint16_t>(value.asUInt());
  return true;
}

}  // namespace

SMDSocketDevice::SMDSocketDevice() = default;
SMDSocketDevice::~SMDSocketDevice() = default;

int SMDSocketDevice::Init(std::weak_ptr<SMDController> /*controller*/, unsigned int index,
                          const Json::Value& config) {
  HostCall call = MakeCall(this, "Init");
  call.args["index"] = index;
  bool ok = config.isObject();
  if (ok) {
    // Each member is read on its own, so one bad value leaves the others set.
    ok = ReadDataId(config, data_id_);
    ok = ReadIpv4(config, ip_address_) && ok;
    ok = ReadPort(config, port_) && ok;
  }
  call.args["ok"] = ok;
  Report(std::move(call));
  return ok ? 1 : 0;
}

int SMDSocketDevice::process(int handle, unsigned char* data, int length) {
  return process_data(handle, data, length);
}

int SMDSocketDevice::process_data(int /*handle*/, unsigned char* /*data*/, int /*length*/) {
  return 0;
}

void SMDSocketDevice::OnConnected(int handle) {
  Report(this, "OnConnected", [&](HostCall& call) { call.args["handle"] = handle; });
}

int SMDSocketDevice::RefreshStatus() {
  Report(this, "RefreshStatus");
  return 0;
}

int SMDSocketDevice::StartSocket(const std::string& address, unsigned short port) {
  Report(this, "StartSocket", [&](HostCall& call) {
    call.args["address"] = address;
    call.args["port"] = port;
  });
  return -1;
}

int SMDSocketDevice::CloseSocket(int handle) {
  Report(this, "CloseSocket", [&](HostCall& call) { call.args["handle"] = handle; });
  return 0;
}

int SMDSocketDevice::SendSocketData(int handle, const unsigned char* /*data*/,
                                    unsigned int length) {
  Report(this, "SendSocketData", [&](HostCall& call) {
    call.args["handle"] = handle;
    call.args["length"] = length;
  });
  return -1;
}

int SMDSocketDevice::SendSocketData(int handle,
                                    const std::vector<boost::asio::const_buffer>& buffers) {
  Report(this, "SendSocketData", [&](HostCall& call) {
    call.args["handle"] = handle;
    std::size_t length = 0;
    for (const auto& buffer : buffers) length += buffer.size();
    call.args["length"] = static_cast<Json::UInt64>(length);
  });
  return -1;
}
