#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "host/host_api.h"

// Root of every device the host drives. The order of the virtual operations
// is a binary contract with the host: never reorder, insert or remove one.
class HOST_API VDeviceInterface {
 public:
  virtual std::string Get_Value(unsigned int /*index*/, const std::string& /*key*/) const {
    throw std::out_of_range("数据未就绪");
  }
  virtual int LoadFromCache(const std::string& blob) {
    // A blob too long for an int must not wrap around to a valid length.
    const int length =
        blob.size() > static_cast<std::size_t>(INT_MAX) ? -1 : static_cast<int>(blob.size());
    return LoadFromCache(reinterpret_cast<const unsigned char*>(blob.data()), length);
  }
  virtual int LoadFromCache(const unsigned char* data, int length) = 0;
  virtual std::uint32_t DataId() const { return data_id_; }
  virtual const std::string& DeviceType() const { return device_type_; }
  virtual int DeviceIoControl(int code, const void* in, int inlen, void* out, int outlen,
                              int& written) = 0;
  virtual void RoundDone() = 0;
  virtual bool UseControllerDb() { return use_controller_db_; }
  virtual ~VDeviceInterface();

 protected:
  std::uint32_t data_id_ = 0;
  std::string device_type_;
  bool use_controller_db_ = false;
};
