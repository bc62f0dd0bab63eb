#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <json/value.h>

// What the host takes from a device's configuration to reach its unit:
// "data_id", "ip" and "port", each by one rule. SMDSocketDevice::Init reads
// them so; a program that checks a configuration before Init applies the
// same rules, so that it never passes on a device that Init would refuse.
namespace host_standin {

// The rules as a message completes them: "\"port\" must be " + kPortRule.
constexpr const char* kDataIdRule = "a whole number from 0 to 4294967295";
constexpr const char* kIpRule = "a dotted IPv4 address text";
constexpr const char* kPortRule = "a whole number from 1 to 65535";

// Each takes the member's value (config["data_id"] and so on); nothing when
// it breaks the rule.
std::optional<std::uint32_t> DataIdOf(const Json::Value& value);
std::optional<std::string> IpOf(const Json::Value& value);
std::optional<std::uint16_t> PortOf(const Json::Value& value);

// A dotted IPv4 address ("127.0.0.1"), the whole text: inet_pton stops at a
// NUL, so "127.0.0.1\0junk" is none.
bool IsDottedIpv4(const std::string& text);

}  // namespace host_standin
