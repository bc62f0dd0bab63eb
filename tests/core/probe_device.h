/*
 * Provides a device whose variable parts a test can script. A test fills the public inputs, runs a
 * method of the template such as RoundDone or CheckAOReport, and reads the outcome from the same
 * object, whose protected state is opened by using-declarations. The overridden hooks only move
 * the prepared inputs into that state.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "host/smd_socket_device.h"
#include "plugin/meltrix7c_1_data.h"
#include "unidata/uni_data_device.h"

namespace testsupport {

// A device on the template whose hooks the test controls: GenJsonData hands
// it the current values, RunCheckThreshold gathers rule results.
class ProbeDevice : public UniDataDevice<meltrix7c_1_Data_t, SMDSocketDevice, 5156> {
 public:
  int process_data(int, unsigned char*, int) override { return 1; }
  void GenJsonData() override {
    ++gen_json_calls;
    // Without prepared values the current ones stay, so a test can also set signal_values_
    // directly.
    if (next_values) signal_values_ = *next_values;
  }
  void RunCheckThreshold() override {
    // Rules are appended and never cleared here; emptying the list is left to the round.
    for (const rule_value& rule : rules_to_gather) rule_values_.push_back(rule);
    if (raise_batch_flag) batch_check_flag_ = true;
  }

  std::optional<Json::Value> next_values;
  std::vector<rule_value> rules_to_gather;
  bool raise_batch_flag = false;
  int gen_json_calls = 0;

  using SMDVDevice::bao_setting_map_;
  using SMDVDevice::batch_check_flag_;
  using SMDVDevice::data_ready_;
  using SMDVDevice::last_update_time_;
  using SMDVDevice::round_state_;
  using SMDVDevice::rule_values_;
  using UniDataDevice::ai_signal_map_;
  using UniDataDevice::b_mode_;
  using UniDataDevice::CheckAOReport;
  using UniDataDevice::CheckSignalThresholdMap;
  using UniDataDevice::data_;
  using UniDataDevice::low2_threshold_map_;
  using UniDataDevice::low_threshold_map_;
  using UniDataDevice::signal_values_;
  using UniDataDevice::up2_threshold_map_;
  using UniDataDevice::up_threshold_map_;

  const unsigned char* Bytes() const { return reinterpret_cast<const unsigned char*>(&data_); }
};

}  // namespace testsupport
