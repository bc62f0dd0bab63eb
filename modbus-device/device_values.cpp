#include "modbus-device/device_values.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <numeric>
#include <string_view>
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
                        const std::string& prefix) {
  try {
    map_.reset();
    path_.clear();
    by_name_.clear();
    std::string path = ConfiguredPath(config).value_or(default_path ? default_path : "");
    if (path.empty()) return;
    values::RegisterMapResult loaded = values::LoadRegisterMap(path, register_count);
    if (!loaded.ok) {
      unidata::LogLine(prefix + kMapLineStart + loaded.error + kWithoutValues);
      return;
    }
    const std::size_t count = loaded.map.values.size();
    unidata::LogLine(prefix + kMapLineStart + path + ": " + std::to_string(count) +
                     (count == 1 ? " value" : " values"));
    map_ = std::move(loaded.map);
    path_ = std::move(path);
    by_name_.resize(map_->values.size());
    std::iota(by_name_.begin(), by_name_.end(), std::size_t{0});
    std::sort(by_name_.begin(), by_name_.end(), [this](std::size_t a, std::size_t b) {
      return map_->values[a].name < map_->values[b].name;
    });
  } catch (const std::exception&) {
    // Out of memory for a line or a path: the device goes on without values.
    map_.reset();
  }
}

bool DeviceValues::Names(const std::string& signal) const {
  return map_ &&
         std::any_of(map_->values.begin(), map_->values.end(),
                     [&signal](const values::MappedValue& value) { return value.name == signal; });
}

void DeviceValues::NoteSignal(const std::string& signal, const std::string& prefix) const {
  if (!map_ || Names(signal)) return;
  unidata::LogLine(prefix + kSignalLineStart + signal + kNotInMap + path_ + "; it gets no value");
}

void DeviceValues::Fill(const unsigned char* record, Json::Value& values) const {
  if (!map_) return;
  if (!values.isObject()) values = Json::Value(Json::objectValue);
  const auto registers = [record](int n) {
    std::uint16_t value = 0;
    std::memcpy(&value, record + RegisterOffset(n), sizeof value);
    return value;
  };
  // The object's members and by_name_ are both ordered by the bytes of the
  // names, so one walk side by side finds each member without a lookup;
  // a name that is no member yet (the first round) is added, which leaves
  // the walk's place valid.
  auto member = values.begin();
  const auto members_end = values.end();
  for (const std::size_t index : by_name_) {
    const values::MappedValue& value = map_->values[index];
    int order = 1;
    for (; member != members_end; ++member) {
      const char* name_end = nullptr;
      const char* const name = member.memberName(&name_end);
      order = std::string_view(name, static_cast<std::size_t>(name_end - name)).compare(value.name);
      if (order >= 0) break;
    }
    Json::Value& slot = order == 0 ? *member : values[value.name];
    const double decoded = values::Decode(value, registers);
    if (std::isnan(decoded)) {
      slot = Json::Value();
    } else {
      slot = decoded;
    }
  }
}

}  // namespace modbusdevice
