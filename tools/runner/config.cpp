#include "tools/runner/config.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include <json/reader.h>

#include "host/standin/device_address.h"
#include "tools/desk/failure.h"
#include "tools/desk/program_output.h"
#include "tools/desk/regular_file.h"
#include "unidata/settings_mode.h"

namespace runner {

namespace {

const std::string kUtf8Bom = "\xEF\xBB\xBF";

// Where a parsed value starts, for messages.
std::string At(const std::string& text, const std::string& name, const Json::Value& value) {
  return name + ":" + Position(text, static_cast<std::size_t>(value.getOffsetStart()));
}

// Where the text of a configuration fails to parse, and why. The strict
// reader decides; it reports only formatted text. The library's other
// reader reports the same syntax errors with their byte offsets, so it
// names the position. Only what the strict reader alone checks (text after
// the value, a duplicate key) is left to the strict reader's own words.
std::string ParseErrorMessage(const std::string& text, std::size_t skipped, const std::string& name,
                              const std::string& strict_errors) {
  Json::Reader reader(Json::Features::strictMode());
  Json::Value root;
  bool parsed = false;
  try {
    parsed = reader.parse(text.data() + skipped, text.data() + text.size(), root, false);
  } catch (const std::exception&) {
    // Too deep for this reader as well; the strict reader's text below.
  }
  const std::vector<Json::Reader::StructuredError> errors = reader.getStructuredErrors();
  if (!parsed && !errors.empty()) {
    const auto offset = static_cast<std::size_t>(errors.front().offset_start);
    return name + ":" + Position(text, skipped + offset) + ": " + errors.front().message;
  }
  if (parsed) {
    const std::size_t end = skipped + static_cast<std::size_t>(root.getOffsetLimit());
    const std::size_t extra = text.find_first_not_of(" \t\r\n", end);
    if (extra != std::string::npos) {
      return name + ":" + Position(text, extra) + ": text after the end of the JSON value";
    }
  }
  std::string flat = strict_errors;
  std::replace(flat.begin(), flat.end(), '\n', ' ');
  return name + ": " + flat;
}

// The settings mode as the plug-in reads it (1 when the device selects
// none); nothing for a "b_mode" that the plug-in's loader refuses.
std::optional<int> ModeOf(const Json::Value& device) {
  try {
    return unidata::ConfiguredMode(device).value_or(unidata::kSignalFileMode);
  } catch (const Json::LogicError&) {
    return std::nullopt;
  }
}

// A configuration the plug-in cannot use.
[[noreturn]] void Refuse(const std::string& why) { throw desk::Failure(desk::kExitUsage, why); }

// Checks what the host layer reads ("data_id", "ip", "port") and "b_mode";
// throws when a device cannot be polled. What the plug-in takes but likely
// was not meant is the configuration check's (config_check.h).
void CheckDevice(const std::string& text, const std::string& name, int index,
                 const Json::Value& device) {
  const std::string who = desk::DeviceLabel(index) + ": ";
  if (!device.isObject()) Refuse(At(text, name, device) + ": " + who + "not a JSON object");

  // What the host's Init takes, by the host's own rules: a device Init
  // would refuse is never polled.
  const auto address_error = [&](const char* key, bool kept, const char* rule) -> std::string {
    const Json::Value& value = device[key];
    const std::string quoted = std::string("\"") + key + "\"";
    if (value.isNull()) return At(text, name, device) + ": " + who + quoted + " is missing";
    if (kept) return {};
    return At(text, name, value) + ": " + who + quoted + " must be " + rule;
  };
  for (const std::string& error :
       {address_error("data_id", host_standin::DataIdOf(device["data_id"]).has_value(),
                      host_standin::kDataIdRule),
        address_error("ip", host_standin::IpOf(device["ip"]).has_value(), host_standin::kIpRule),
        address_error("port", host_standin::PortOf(device["port"]).has_value(),
                      host_standin::kPortRule)}) {
    if (!error.empty()) Refuse(error);
  }

  const Json::Value& app = device["appSetting"];
  const std::optional<int> mode = ModeOf(device);
  if (!mode) {
    Refuse(At(text, name, app["b_mode"]) + ": " + who +
           "\"b_mode\" must be a number or a text, not an array or an object");
  }
}

}  // namespace

std::string Position(const std::string& text, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return std::to_string(line) + ":" + std::to_string(offset - line_start + 1);
}

Json::Value ParseConfigText(const std::string& text, const std::string& name) {
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  builder["skipBom"] = true;
  builder["stackLimit"] = kMaxConfigNesting;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  bool parsed = false;
  try {
    parsed = reader->parse(text.data(), text.data() + text.size(), &root, &errors);
  } catch (const std::exception& e) {
    // The reader's only throw: nesting beyond its stack limit. It names no
    // position.
    Refuse(name + ": nested deeper than " + std::to_string(kMaxConfigNesting) + " levels (" +
           e.what() + ")");
  }
  if (!parsed) {
    const std::size_t bom = text.rfind(kUtf8Bom, 0) == 0 ? kUtf8Bom.size() : 0;
    Refuse(ParseErrorMessage(text, bom, name, errors));
  }
  if (!root.isObject()) {
    Refuse(At(text, name, root) + ": the configuration must be a JSON object");
  }
  return root;
}

std::vector<Json::Value> DeviceObjects(const std::string& text, const std::string& name,
                                       const Json::Value& root) {
  if (!root.isMember("devices")) return {root};
  const Json::Value& list = root["devices"];
  if (!list.isArray() || list.empty()) {
    Refuse(At(text, name, list) + ": \"devices\" must be a non-empty array");
  }
  return std::vector<Json::Value>(list.begin(), list.end());
}

Configuration ParseConfig(const std::string& text, const std::string& name,
                          const std::optional<Endpoint>& unit) {
  Configuration result;
  result.devices = DeviceObjects(text, name, ParseConfigText(text, name));

  if (unit) {
    if (result.devices.size() != 1) {
      Refuse(name + ": --unit (or --demo) polls one field unit, but " +
             std::to_string(result.devices.size()) + " devices are configured");
    }
    result.devices[0]["ip"] = unit->host;
    result.devices[0]["port"] = unit->port;
  }

  for (std::size_t i = 0; i < result.devices.size(); ++i) {
    CheckDevice(text, name, static_cast<int>(i), result.devices[i]);
  }
  return result;
}

std::string ReadConfigText(const std::string& path) {
  desk::FileText file =
      desk::ReadRegularText(path, kMaxConfigBytes, {"the configuration", "a configuration file"});
  if (!file.ok) Refuse(file.error);
  return std::move(file.bytes);
}

Configuration LoadConfig(const std::string& path, const std::optional<Endpoint>& unit) {
  return ParseConfig(ReadConfigText(path), path, unit);
}

std::string DeviceIdentity(const Json::Value& device) {
  return "data id " + std::to_string(device["data_id"].asUInt()) + " at " +
         device["ip"].asString() + ":" + std::to_string(device["port"].asUInt());
}

std::string ResolveIpv4(const std::string& host) {
  if (host_standin::IsDottedIpv4(host)) return host;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0 || found == nullptr) {
    throw desk::Failure(desk::kExitUsage,
                        "cannot resolve '" + host + "' to an IPv4 address: " + gai_strerror(rc));
  }
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, &freeaddrinfo);
  char text[INET_ADDRSTRLEN] = {};
  sockaddr_in address{};
  std::memcpy(&address, found->ai_addr, sizeof(address));
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text));
  return std::string(text);
}

}  // namespace runner
