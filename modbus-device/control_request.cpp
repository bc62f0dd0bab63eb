#include "modbus-device/control_request.h"

#include <string>
#include <utility>

#include <json/reader.h>
#include <json/value.h>

namespace modbusdevice {

bool ParseControlRequest(const void* in, int inlen) {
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

}  // namespace modbusdevice
