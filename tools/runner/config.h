#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "tools/runner/endpoint.h"

namespace runner {

// Deeper nesting is a configuration error. It is the JSON reader's own
// default, named here so that the message can say it.
constexpr int kMaxConfigNesting = 1000;

// The largest configuration file read: far above what any number of
// devices needs, and a bound on what an unsuitable file can cost.
constexpr std::size_t kMaxConfigBytes = 4U << 20U;

struct Configuration {
  std::vector<Json::Value> devices;  // one object per device, in order
};

// The JSON object of a configuration's text, with the offsets of its values;
// throws desk::Failure (status 2, "FILE:LINE:COLUMN: what") when the text is
// none. `name` is the file name used in messages.
Json::Value ParseConfigText(const std::string& text, const std::string& name);
// The device objects of a parsed configuration: the object itself, or the
// elements of its "devices", which must be a non-empty array (else
// desk::Failure, status 2).
std::vector<Json::Value> DeviceObjects(const std::string& text, const std::string& name,
                                       const Json::Value& root);

// Parses and checks a device configuration: one device object, or an object
// whose "devices" member is an array of them. `name` is the file name used in
// messages. With `unit`, its address and port replace "ip" and "port" of the
// only device; `unit->host` must be a dotted IPv4 address (see ResolveIpv4).
// Throws desk::Failure (status 2, "FILE:LINE:COLUMN: what") on a
// configuration the plug-in cannot use.
Configuration ParseConfig(const std::string& text, const std::string& name,
                          const std::optional<Endpoint>& unit = std::nullopt);
// The text of a configuration: a regular file of at most kMaxConfigBytes;
// anything else is a failure (status 2) that names the file.
std::string ReadConfigText(const std::string& path);
// ParseConfig of the text ReadConfigText reads.
Configuration LoadConfig(const std::string& path,
                         const std::optional<Endpoint>& unit = std::nullopt);

// What tells one configured device from another, whatever its position:
// "data id 5156 at 127.0.0.1:1502", of a device that ParseConfig accepted.
std::string DeviceIdentity(const Json::Value& device);

// The dotted IPv4 address of a host name or address; throws desk::Failure
// (status 2) when it has none.
std::string ResolveIpv4(const std::string& host);

// "LINE:COLUMN" of a byte offset into a text, both counted from 1.
std::string Position(const std::string& text, std::size_t offset);

}  // namespace runner
