#pragma once

// The device's named values: its register map loaded with its settings, and
// decoded from every complete record for the checks.

#include <mutex>
#include <set>
#include <string>

#include "modbus-device/modbus_device.h"
#include "unidata/settings_mode.h"

template <typename Record, typename Traits>
int ModbusDevice<Record, Traits>::InitSetting(const Json::Value& config) {
  {
    std::lock_guard<std::mutex> lock(this->values_mutex_);
    const bool had_map = values_.HasMap();
    values_.Load(config, modbusdevice::DefaultRegisterMap<Traits>::kPath, Traits::kRegisterCount,
                 Who());
    // Values of an earlier map are no values of this one; without any map
    // the values stay as they are.
    if (had_map || values_.HasMap()) this->signal_values_ = Json::Value();
  }
  const int result = UniDataDevice<Record, SMDSocketDevice, Traits::kDataId>::InitSetting(config);
  NoteUnmappedSignals();
  return result;
}

template <typename Record, typename Traits>
void ModbusDevice<Record, Traits>::NoteUnmappedSignals() const {
  if (!values_.HasMap()) return;
  std::set<std::string> signals;
  if (this->b_mode_ == unidata::kSignalFileMode) {
    for (const auto& entry : this->ai_signal_map_) signals.insert(entry.first);
  } else if (this->b_mode_ == unidata::kThresholdTableMode) {
    for (const auto* table : {&this->up_threshold_map_, &this->up2_threshold_map_,
                              &this->low_threshold_map_, &this->low2_threshold_map_}) {
      for (const auto& entry : *table) signals.insert(entry.first);
    }
  }
  const std::string prefix = Who();
  for (const std::string& signal : signals) values_.NoteSignal(signal, prefix);
}

template <typename Record, typename Traits>
void ModbusDevice<Record, Traits>::GenJsonData() {
  std::lock_guard<std::mutex> lock(this->values_mutex_);
  values_.Fill(reinterpret_cast<const unsigned char*>(&this->data_), this->signal_values_);
}
