#pragma once

#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include <json/value.h>

#include "host/smd_vdevice.h"
#include "unidata/local_clock.h"
#include "unidata/log_line.h"
#include "unidata/signal_threshold.h"

// A generic device with one fixed data record: it holds the record, the
// settings and the threshold tables, publishes the record after every
// complete round and runs the checks that the settings mode selects.
//
// Record: a packed, trivially copyable record with a `data_id` field, which
// holds the device's data id, and an `update_time` field of 7 bytes.
// Base: the host base class. RecordDataId: the data id under which the
// record is published.
template <typename Record, typename Base, int RecordDataId>
class UniDataDevice : public Base {
  static_assert(std::is_trivially_copyable_v<Record>, "the record is copied as bytes");
  static_assert(std::is_base_of_v<SMDVDevice, Base>, "the base must be a host device");

 public:
  static constexpr int kRecordDataId = RecordDataId;
  static constexpr int kRecordSize = static_cast<int>(sizeof(Record));

  UniDataDevice() = default;
  ~UniDataDevice() override = default;
  UniDataDevice(const UniDataDevice&) = delete;
  UniDataDevice& operator=(const UniDataDevice&) = delete;

  using Base::LoadFromCache;
  int LoadFromCache(const unsigned char* data, int length) override;
  void RoundDone() override;
  // Loads the settings of the mode that the configuration selects, then
  // hands the configuration to the host; the host's result is returned.
  int InitSetting(const Json::Value& config) override;

  // Socket data are the concrete device's business.
  int process_data(int handle, unsigned char* data, int length) override = 0;

  virtual void RunCheckThreshold() {}
  virtual void GenJsonData() {}

  // Threshold alarms with hysteresis over one table (upper or lower limits).
  void CheckSignalThresholdMap(SignalThresholdMap& table, bool upper);
  // Report-on-change of one analog signal; 1 when a report was made.
  int CheckAOReport(const std::string& check_id, const std::string& signal_id, float value);

  // The clock seam: every "now" of the device comes from here.
  void SetTimeSource(unidata::TimeSource source) { time_source_ = std::move(source); }

 protected:
  struct DataStatus {
    bool ready;
    boost::posix_time::ptime last_update;
  };

  // Ready flag and time of the last round, read consistently while a round
  // may be completing on another thread.
  DataStatus ReadDataStatus() const {
    std::lock_guard<std::mutex> lock(status_mutex_);
    return {this->data_ready_, this->last_update_time_};
  }
  std::time_t CalendarNow() const { return time_source_(); }
  boost::posix_time::ptime LocalNow() const { return local_time_(CalendarNow()); }

  Record data_{};
  std::int32_t b_mode_ = 1;
  std::map<std::string, std::string> threshold_id_map_;
  std::map<std::string, std::string> threshold_name_map_;
  std::map<std::string, std::string> alarm_signal_map_;
  SignalThresholdMap up_threshold_map_;
  SignalThresholdMap up2_threshold_map_;
  SignalThresholdMap low_threshold_map_;
  SignalThresholdMap low2_threshold_map_;
  std::mutex values_mutex_;
  Json::Value signal_values_;
  std::map<std::string, std::pair<std::string, std::string>> ai_signal_map_;

 private:
  void CheckAiSignals();

  // The loaders of the settings modes: 1 the signal file, 3 and 5 the
  // configuration's "thresholdSetting".
  void LoadSignalFile();
  void LoadMode3Thresholds(const Json::Value& config);
  void LoadMode5Thresholds(const Json::Value& config);

  // Guards data_ready_, last_update_time_ and changes of b_mode_ for
  // readers on other threads.
  mutable std::mutex status_mutex_;
  unidata::TimeSource time_source_ = &unidata::SystemTime;
  unidata::LocalTimeMemo local_time_;
};

template <typename Record, typename Base, int RecordDataId>
int UniDataDevice<Record, Base, RecordDataId>::LoadFromCache(const unsigned char* data,
                                                             int length) {
  if (data == nullptr || length != kRecordSize) return 0;
  // A record saved under another data id is another device's (or another
  // configuration's): restoring it would publish its registers under ours.
  decltype(data_.data_id) cached_id{};
  std::memcpy(&cached_id, data + offsetof(Record, data_id), sizeof cached_id);
  if (cached_id != this->data_id_) {
    unidata::LogLine("LoadFromCache: the record has data id " + std::to_string(cached_id) +
                     ", this device " + std::to_string(this->data_id_) + "; not restored");
    return 0;
  }
  std::memcpy(&data_, data, sizeof(Record));
  {
    std::lock_guard<std::mutex> lock(status_mutex_);
    this->data_ready_ = true;
  }
  this->RoundDone();
  return 1;
}

#include "unidata/ao_report.h"
#include "unidata/round_done.h"
#include "unidata/settings_loader.h"
#include "unidata/threshold_check.h"
