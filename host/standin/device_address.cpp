/*
 * Checks single configuration members by their JSON type first and their value second, and gives
 * back either a converted value or an empty optional.
 */
#include "host/standin/device_address.h"

#include <arpa/inet.h>

namespace host_standin {

std::optional<std::uint32_t> DataIdOf(const Json::Value& value) {
  // isUInt takes a real only when it is a whole number in range.
  if (!value.isUInt()) return std::nullopt;
  return value.asUInt();
}

std::optional<std::string> IpOf(const Json::Value& value) {
  // Needed before asString, which would also turn numbers and booleans into text.
  if (!value.isString()) return std::nullopt;
  std::string text = value.asString();
  if (!IsDottedIpv4(text)) return std::nullopt;
  return text;
}

std::optional<std::uint16_t> PortOf(const Json::Value& value) {
  // The type test comes first because asUInt throws on a value it cannot convert. 65535 passes,
  // 65536 does not, so the cast below loses nothing.
  if (!value.isUInt() || value.asUInt() < 1 || value.asUInt() > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value.asUInt());
}

bool IsDottedIpv4(const std::string& text) {
  if (text.find('\0') != std::string::npos) return false;
  in_addr parsed{};
  // inet_pton gives 1 only for a valid address; the parsed bytes are dropped.
  return inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}

}  // namespace host_standin
