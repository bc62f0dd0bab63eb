#pragma once

// What a device does each time its record holds a complete new set of values.

#include <mutex>
#include <string>

#include "host/get_ttime.h"
#include "unidata/check_id.h"
#include "unidata/log_line.h"
#include "unidata/uni_data_device.h"

template <typename Record, typename Base, int RecordDataId>
void UniDataDevice<Record, Base, RecordDataId>::RoundDone() {
  std::int32_t mode = 0;
  {
    std::lock_guard<std::mutex> lock(status_mutex_);
    this->data_ready_ = true;
    this->last_update_time_ = LocalNow();
    mode = b_mode_;  // the loader may change it on another thread
  }
  const ttime_t stamp = get_ttime(this->last_update_time_);
  static_assert(sizeof(data_.update_time) == sizeof(ttime_t), "the record carries the host stamp");
  std::memcpy(data_.update_time, stamp.data(), stamp.size());

  const auto* record = reinterpret_cast<const unsigned char*>(&data_);
  SMDVDevice::SendSP(RecordDataId, record, sizeof(Record), false);
  this->Reset();
  this->batch_check_flag_ = false;
  this->round_state_ = 1;
  RunCheckThreshold();

  if (mode == 1) {
    GenJsonData();
    std::lock_guard<std::mutex> lock(values_mutex_);
    CheckAiSignals();
  } else if (mode == 5) {
    GenJsonData();
    std::lock_guard<std::mutex> lock(values_mutex_);
    CheckSignalThresholdMap(up_threshold_map_, true);
    CheckSignalThresholdMap(up2_threshold_map_, true);
    CheckSignalThresholdMap(low_threshold_map_, false);
    CheckSignalThresholdMap(low2_threshold_map_, false);
  }

  unidata::LogLine("rvSize is ", this->rule_values_.size());
  const bool batch_result = SMDVDevice::DoBatchCheckThreshold(this->rule_values_);
  this->batch_check_flag_ = this->batch_check_flag_ || batch_result;
  SMDVDevice::SaveDeviceHistory(record, sizeof(Record));
  this->rule_values_.clear();
}

// Mode 1: every signal of the "AI" table that has a value goes through the
// host's threshold check and through report-on-change. Called with
// values_mutex_ held.
template <typename Record, typename Base, int RecordDataId>
void UniDataDevice<Record, Base, RecordDataId>::CheckAiSignals() {
  for (const auto& entry : ai_signal_map_) {
    const std::string key = entry.first;
    const std::string signal_id = entry.second.first;
    const std::string signal_name = entry.second.second;
    const std::string check_id = unidata::CheckId(signal_id);
    // Non-const access on purpose: every key of the table ends the round as
    // a member, null when it had no value.
    const Json::Value& value = signal_values_[key];
    // A value that is not a number is skipped rather than ending the round
    // before the history is saved.
    if (value.isNull() || !value.isNumeric()) continue;
    const float current = value.asFloat();
    SMDVDevice::CheckThreshold(check_id, signal_name, current, 1);
    CheckAOReport(check_id, signal_id, value.asFloat());
  }
}
