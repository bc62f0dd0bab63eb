#pragma once

// Value queries and control requests from the host.

#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>

#include "modbus-device/control_request.h"
#include "modbus-device/modbus_device.h"

template <typename Record, typename Traits>
std::string ModbusDevice<Record, Traits>::Get_Value(unsigned int /*index*/,
                                                    const std::string& /*key*/) const {
  const auto status = this->ReadDataStatus();
  if (!status.ready) throw std::out_of_range("数据未就绪");
  if (unidata::IsStale(this->LocalNow(), status.last_update)) throw std::out_of_range("数据已超时");
  // The record carries no named values; it is read by data id only.
  throw std::out_of_range("不支持变量");
}

template <typename Record, typename Traits>
int ModbusDevice<Record, Traits>::DeviceIoControl(int code, const void* in, int inlen, void* out,
                                                  int outlen, int& written) {
  if (code == kSignalRequest || code == kSignalRequestHoldingPoll) {
    if (code == kSignalRequestHoldingPoll) {
      // Before parsing: a request that is not JSON still holds the poll.
      std::lock_guard<std::mutex> lock(control_mutex_);
      last_command_result_ = -1;
      this->poll_state_ = kPollHeld;
    }
    if (!modbusdevice::ParseControlRequest(in, inlen)) return -1;
    return SMDVDevice::DeviceIoControl(code, in, inlen, out, outlen, written);
  }

  if (out != nullptr && outlen >= 4) {
    const std::int32_t result = LastCommandResult();
    static_assert(sizeof result == 4, "the result goes out as 4 bytes");
    std::memcpy(out, &result, sizeof result);
    written = 4;
  } else {
    written = 0;
  }
  return SMDVDevice::DeviceIoControl(code, in, inlen, out, outlen, written);
}

template <typename Record, typename Traits>
std::int32_t ModbusDevice<Record, Traits>::LastCommandResult() const {
  std::lock_guard<std::mutex> lock(control_mutex_);
  return last_command_result_;
}
