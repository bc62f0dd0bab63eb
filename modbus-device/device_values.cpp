#include "modbus-device/device_values.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <utility>

#include "modbus-device/register_block.h"
#include "unidata/json_text.h"
#include "unidata/log_line.h"
#include "values/decode.h"

namespace modbusdevice {

namespace {

// The configured path; nothing when the configuration names no map.
std::optional<std::string> ConfiguredPath(const Json::Value& config) {
  const Json::Value* settings = unidata::PresentMember(config, "appSetting");
  if (settings == nullptr) return std::nullopt;
  const Json::Value* path = unidata::PresentMember(*settings, kRegisterMapKey);
  if (path == nullptr || !path->isString()) return std::nullopt;
  return path->asString();
}

}  // namespace

void DeviceValues::Load(const Json::Value& config, const char* default_path, int register_count,
                        const std::string& who) {
  try {
    map_.reset();
    path_.clear();
    std::string path = ConfiguredPath(config).value_or(default_path ? default_path : "");
    if (path.empty()) return;
    registermap::RegisterMapResult loaded = registermap::LoadRegisterMap(path, register_count);
    if (!loaded.ok) {
      unidata::LogLine(who + ": register map " + loaded.error +
                       "; the device polls and publishes without values");
      return;
    }
    unidata::LogLine(who + ": register map " + path + ": " +
                     std::to_string(loaded.map.values.size()) + " values");
    map_ = std::move(loaded.map);
    path_ = std::move(path);
  } catch (const std::exception&) {
    // Out of memory for a line or a path: the device goes on without values.
    map_.reset();
  }
}

bool DeviceValues::Names(const std::string& signal) const {
  return map_ && std::any_of(map_->values.begin(), map_->values.end(),
                             [&signal](const registermap::MappedValue& value) {
                               return value.name == signal;
                             });
}

void DeviceValues::NoteSignal(const std::string& signal, const std::string& who) const {
  if (!map_ || Names(signal)) return;
  unidata::LogLine(who + ": signal '" + signal + "' is not in the register map " + path_ +
                   "; it gets no value");
}

void DeviceValues::Fill(const unsigned char* record, Json::Value& values) const {
  if (!map_) return;
  const auto registers = [record](int n) {
    std::uint16_t value = 0;
    std::memcpy(&value, record + RegisterOffset(n), sizeof value);
    return value;
  };
  for (const registermap::MappedValue& value : map_->values) {
    const double decoded = registermap::Decode(value, registers);
    Json::Value& member = values[value.name];
    if (std::isnan(decoded)) {
      member = Json::Value();
    } else {
      member = decoded;
    }
  }
}

}  // namespace modbusdevice
