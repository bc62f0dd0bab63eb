#pragma once

// A device with data id 5156 in a fresh working directory of its own (the
// loader's signal-file paths are relative), and a way to run its loader with
// standard output and host calls captured.

#include <cstdint>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include "plugin/meltrix7c_1.h"
#include "tests/support/json_text.h"
#include "tests/support/recording_observer.h"
#include "tests/support/temp_dir.h"

namespace settings_test {

// The concrete device with the tables the loader fills in reach.
class SettingsDevice : public meltrix7c_1 {
 public:
  using meltrix7c_1::ai_signal_map_;
  using meltrix7c_1::alarm_signal_map_;
  using meltrix7c_1::b_mode_;
  using meltrix7c_1::data_;
  using meltrix7c_1::low2_threshold_map_;
  using meltrix7c_1::low_threshold_map_;
  using meltrix7c_1::signal_values_;
  using meltrix7c_1::threshold_id_map_;
  using meltrix7c_1::threshold_name_map_;
  using meltrix7c_1::up2_threshold_map_;
  using meltrix7c_1::up_threshold_map_;
  using meltrix7c_1::values_mutex_;
  using SMDVDevice::alarm_level_map_;
  using SMDVDevice::alarm_value_map_;

  std::uint32_t StoredDataId() const { return data_.data_id; }
};

using testsupport::ParseJson;

inline std::vector<std::string> SplitLines(const std::string& text) {
  EXPECT_TRUE(text.empty() || text.back() == '\n') << "unterminated line in: " << text;
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

struct Outcome {
  int result = 0;
  std::vector<std::string> lines;  // standard output, line by line
  std::exception_ptr error;        // what left InitSetting, if anything
};

class LoaderFixture {
  // First, so that the device lives in its own working directory.
  testsupport::TempDir dir_;
  testsupport::ScopedWorkingDirectory cwd_{dir_.path()};

 public:
  LoaderFixture() {
    device.Init({}, 0, ParseJson(R"({"data_id": 5156, "ip": "127.0.0.1", "port": 502})"));
  }

  void Write(const std::string& relative, const std::string& content) const {
    dir_.Write(relative, content);
  }

  // One run of the loader. Also checks what holds on every run: the record
  // carries the data id, and the host's own loader is called exactly once,
  // as the last host call, unless an exception left the loader.
  Outcome Load(const std::string& config_json) {
    const Json::Value config = ParseJson(config_json);
    Outcome outcome;
    observer.Clear();
    testing::internal::CaptureStdout();
    try {
      outcome.result = device.InitSetting(config);
    } catch (...) {
      outcome.error = std::current_exception();
    }
    outcome.lines = SplitLines(testing::internal::GetCapturedStdout());
    EXPECT_EQ(device.StoredDataId(), 5156U);
    if (outcome.error) {
      EXPECT_EQ(observer.Count("InitSetting"), 0U);
    } else {
      EXPECT_EQ(outcome.result, 1);
      EXPECT_EQ(observer.Names(), std::vector<std::string>{"InitSetting"});
    }
    return outcome;
  }

  testsupport::RecordingObserver observer;
  SettingsDevice device;
};

}  // namespace settings_test
