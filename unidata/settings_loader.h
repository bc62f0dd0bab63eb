#pragma once

// Loading a device's settings: the settings mode, then the signal file or
// the "thresholdSetting" block that the mode reads, then the host's own
// settings.

#include <locale>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include <json/value.h>
#include <boost/property_tree/ptree.hpp>

#include "unidata/json_text.h"
#include "unidata/log_line.h"
#include "unidata/setting_keys.h"
#include "unidata/settings_mode.h"
#include "unidata/signal_file.h"
#include "unidata/signal_sections.h"
#include "unidata/threshold_limits.h"
#include "unidata/uni_data_device.h"

template <typename Record, typename Base, int RecordDataId>
int UniDataDevice<Record, Base, RecordDataId>::InitSetting(const Json::Value& config) {
  // Written only when they change, so that running the loader again while
  // rounds complete leaves what the rounds read untouched.
  if (data_.data_id != this->data_id_) data_.data_id = this->data_id_;

  // A configuration is an object, or null for none; anything else is the
  // JSON library's error, as a member lookup in it would be.
  if (!config.isNull() && !config.isObject()) {
    throw Json::LogicError("device configuration is not a JSON object");
  }

  if (const std::optional<int> mode = unidata::ConfiguredMode(config)) {
    if (b_mode_ != *mode) {
      std::lock_guard<std::mutex> lock(status_mutex_);
      b_mode_ = *mode;
    }
    unidata::LogLine("InitSetting " + std::to_string(data_.data_id) +
                     " b_mode_:" + std::to_string(b_mode_));
  }

  switch (b_mode_) {
    case unidata::kSignalFileMode:
      LoadSignalFile();
      break;
    case unidata::kThresholdIdMode:
      LoadMode3Thresholds(config);
      break;
    case unidata::kThresholdTableMode:
      LoadMode5Thresholds(config);
      break;
    default:
      break;
  }
  return SMDVDevice::InitSetting(config);
}

template <typename Record, typename Base, int RecordDataId>
void UniDataDevice<Record, Base, RecordDataId>::LoadSignalFile() {
  const unidata::SignalFile file = unidata::ChooseSignalFile(this->data_id_, this->device_type_);
  if (file.path.empty()) {
    unidata::LogLine("data_id:" + std::to_string(this->data_id_) + " model:" + this->device_type_ +
                     " b ini not found");
  }
  unidata::LogLine("parse ini/yaml filename:" + file.path);
  if (file.path.empty()) return;

  if (!file.yaml) {
    const boost::property_tree::ptree tree = unidata::ReadSignalFile(file.path);
    std::lock_guard<std::mutex> lock(values_mutex_);
    unidata::LoadAiSection(tree, ai_signal_map_);
    unidata::LoadAlarmSection(tree, alarm_signal_map_);
  }

  // Only this loader changes the table, so listing it needs no lock.
  unidata::LogLine("AI " + std::to_string(this->data_id_));
  for (const auto& entry : ai_signal_map_) {
    unidata::LogLine("first:" + entry.first + " second:" + entry.second.first +
                     " name:" + entry.second.second);
  }
}

template <typename Record, typename Base, int RecordDataId>
void UniDataDevice<Record, Base, RecordDataId>::LoadMode3Thresholds(const Json::Value& config) {
  unidata::LogLine("here 1");
  const Json::Value* setting = unidata::PresentMember(config, unidata::kThresholdSettingKey);
  if (setting == nullptr) return;
  unidata::LogLine("here 2");
  // Only an object names its signals: a text, a number or an array has no
  // members to key the tables by.
  if (!setting->isObject()) return;

  const std::string data_id = std::to_string(this->data_id_);
  for (auto it = setting->begin(); it != setting->end(); ++it) {
    const std::string key = it.name();
    const Json::Value& member = *it;
    unidata::LogLine("here " + key);
    if (!member.isObject()) continue;

    const std::optional<std::string> name = unidata::MemberText(member, unidata::kSignalNameKey);
    std::string id_text;
    for (const char* part : unidata::kMode3IdParts) {
      if (const std::optional<std::string> text = unidata::MemberText(member, part)) {
        id_text += *text;
      } else {
        unidata::LogLine(data_id + " " + part + " is missing");
      }
      id_text += ';';
    }

    // The classic locale, as standard output has, whatever the host made global.
    std::ostringstream line;
    line.imbue(std::locale::classic());
    line << "mobile:" << key << ':' << id_text << " level:" << this->alarm_level_map_[key]
         << " value:" << this->alarm_value_map_[key];
    unidata::LogLine(line.str());

    std::lock_guard<std::mutex> lock(values_mutex_);
    if (name) threshold_name_map_[key] = *name;
    threshold_id_map_[key] = std::move(id_text);
  }
}

template <typename Record, typename Base, int RecordDataId>
void UniDataDevice<Record, Base, RecordDataId>::LoadMode5Thresholds(const Json::Value& config) {
  unidata::ThresholdTables tables = unidata::ConfiguredThresholdTables(config);
  // One lock across replacing the four: a round checks either the old
  // tables or the new ones, never a part of them.
  std::lock_guard<std::mutex> lock(values_mutex_);
  up_threshold_map_ = std::move(tables.up);
  up2_threshold_map_ = std::move(tables.up2);
  low_threshold_map_ = std::move(tables.low);
  low2_threshold_map_ = std::move(tables.low2);
}
