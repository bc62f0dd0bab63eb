// Value queries and control requests from the host.
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include <json/reader.h>
#include <json/value.h>

#include "plugin/meltrix7c_1.h"

std::string meltrix7c_1::Get_Value(unsigned int /*index*/, const std::string& /*key*/) const {
  const DataStatus status = ReadDataStatus();
  if (!status.ready) throw std::out_of_range("数据未就绪");
  if (unidata::IsStale(LocalNow(), status.last_update)) throw std::out_of_range("数据已超时");
  // The record carries no named values; it is read by data id only.
  throw std::out_of_range("不支持变量");
}

int meltrix7c_1::DeviceIoControl(int code, const void* in, int inlen, void* out, int outlen,
                                 int& written) {
  if (code == kSignalRequest || code == kSignalRequestHoldingPoll) {
    if (code == kSignalRequestHoldingPoll) {
      // Before parsing: a request that is not JSON still holds the poll.
      std::lock_guard<std::mutex> lock(control_mutex_);
      last_command_result_ = -1;
      poll_state_ = kPollHeld;
    }
    if (!ParseRequest(in, inlen)) return -1;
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

bool meltrix7c_1::ParseRequest(const void* in, int inlen) {
  // A length without a buffer, or a negative one, is no text we were given.
  if (inlen < 0 || (in == nullptr && inlen > 0)) return false;
  const char* const begin = inlen == 0 ? "" : static_cast<const char*>(in);

  Json::Reader reader;
  Json::Value root;
  try {
    if (!reader.parse(begin, begin + inlen, root)) return false;
  } catch (const Json::Exception&) {
    // Nesting beyond the reader's limit: as malformed as any other bad text.
    return false;
  }

  // Only an object has members, and only a scalar reads as a string: any
  // other shape is a request without a usable "signal_id".
  if (!root.isObject()) return true;
  const Json::Value& signal_id = std::as_const(root)["signal_id"];
  if (signal_id.isNull() || signal_id.isArray() || signal_id.isObject()) return true;
  // The unit offers no per-signal action; the id is read and nothing follows.
  static_cast<void>(signal_id.asString());
  return true;
}

std::int32_t meltrix7c_1::LastCommandResult() const {
  std::lock_guard<std::mutex> lock(control_mutex_);
  return last_command_result_;
}
