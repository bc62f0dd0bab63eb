// What a replay of one device needs to know of a history file before it
// reads the device's frames: which devices the file holds, the chosen
// device's intact frames and the register count of its records. The file is
// opened once: the survey reads it through, then hands out the device's
// frames from the same descriptor, from the start and, rewound, again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tools/history-file/history_reader.h"

namespace historyfile {

// A device's intact frames in a history file.
struct SurveyedDevice {
  std::size_t frames = 0;
  std::set<std::size_t> lengths;  // of their records
};

class HistorySurvey {
 public:
  // One intact frame of the surveyed device.
  struct Frame {
    std::size_t number = 0;                 // in the file, 1 for the first
    const unsigned char* record = nullptr;  // `length` bytes, until the next Next or Rewind
    std::size_t length = 0;
  };

  // Opens `path` and reads it through. `device` is as DeviceName names it
  // (either case of hex digits); empty: the file's only device. Each damaged
  // or torn frame gives one warning, here only (a warning found before a
  // failure stays in `warnings`). Throws desk::Failure (status 2) when the
  // file cannot be read, the device is not in it or, without one given, the
  // file holds records of several devices or none, or the device's records
  // hold no registers or not all the same number of them.
  static HistorySurvey Open(const std::string& path, const std::string& device,
                            std::vector<std::string>& warnings);

  const std::string& Path() const { return path_; }
  const std::string& Device() const { return device_; }  // as DeviceName names it
  // Every device of the file, by name, with its intact frames.
  const std::map<std::string, SurveyedDevice>& Devices() const { return devices_; }
  std::size_t FrameCount() const { return devices_.at(device_).frames; }
  // The registers each of the device's records holds, (length - 11) / 2.
  int RegisterCount() const { return register_count_; }

  // The device's next intact frame, in file order; false at the end of the
  // file or on a read error, which Error() then names.
  bool Next(Frame& frame);
  // Back to the device's first frame, on the same open file.
  bool Rewind();
  const std::string& Error() const { return reader_->error(); }

 private:
  HistorySurvey(std::string path, std::unique_ptr<HistoryReader> reader)
      : path_(std::move(path)), reader_(std::move(reader)) {}

  std::string path_;
  std::unique_ptr<HistoryReader> reader_;
  std::map<std::string, SurveyedDevice> devices_;
  std::string device_;
  // The chosen device as its frames carry it.
  bool keyed_ = true;
  std::uint32_t id_ = 0;
  int register_count_ = 0;
  HistoryReader::Frame frame_;
};

}  // namespace historyfile
