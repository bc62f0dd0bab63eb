#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>
#include <boost/asio/buffer.hpp>

#include "host/host_api.h"
#include "host/smd_vdevice.h"

// The host's base for devices reached over a socket. Slot order and member
// order are a binary contract with the host.
class HOST_API SMDSocketDevice : public SMDVDevice {
 public:
  SMDSocketDevice();
  ~SMDSocketDevice() override;

  // Takes "data_id", "ip" and "port" from the device configuration.
  int Init(std::weak_ptr<SMDController> controller, unsigned int index,
           const Json::Value& config) override;

  virtual int process(int handle, unsigned char* data, int length);
  virtual int process_data(int handle, unsigned char* data, int length);
  virtual void OnConnected(int handle);
  virtual int RefreshStatus();
  virtual int StartSocket(const std::string& address, unsigned short port);
  virtual int CloseSocket(int handle);
  virtual int SendSocketData(const unsigned char* data, unsigned int length) {
    return SMDSocketDevice::SendSocketData(socket_handle_, data, length);
  }
  virtual int SendSocketData(int handle, const unsigned char* data, unsigned int length);
  virtual int SendSocketData(const std::vector<boost::asio::const_buffer>& buffers) {
    return SMDSocketDevice::SendSocketData(socket_handle_, buffers);
  }
  virtual int SendSocketData(int handle, const std::vector<boost::asio::const_buffer>& buffers);

 protected:
  std::int32_t socket_handle_ = -1;
  std::string ip_address_;
  std::uint16_t port_ = 0;
  std::uint8_t unit_id_ = 0;
  std::int32_t poll_state_ = 0;
};
