// A replay of one device's recorded rounds: each new connection is served
// the registers of the next intact frame of that device in a history file,
// in file order, once through or again and again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/ptime.hpp>

#include "tools/field-unit-server/connection_registers.h"
#include "tools/field-unit-server/history_frames.h"

namespace fieldunitserver {

struct ReplayOptions {
  std::string path;    // the history file
  std::string device;  // as the history tool names it; empty: the file's only device
  bool loop = false;   // start again after the last frame instead of ending
};

// The frame a connection was served.
struct ServedFrame {
  int connection = 0;
  std::size_t frame = 0;           // its number in the file, 1 for the first
  boost::posix_time::ptime stamp;  // the record's own time stamp
  std::uint64_t served = 0;        // frames served so far, this one included
};

// The record the next connection will be served, read ahead.
struct ComingFrame {
  std::size_t frame = 0;  // its number in the file
  boost::posix_time::ptime stamp;
  std::size_t length = 0;     // the record's bytes
  std::uint32_t data_id = 0;  // the data id the record carries
};

class ReplaySource : public ConnectionRegisters {
 public:
  // Reads the file through once to choose the device and count its frames.
  // Each damaged or torn frame gives one warning (here only, not again
  // while serving; a warning found before a failure stays in `warnings`).
  // Never null. Throws desk::Failure (status 2) when the file cannot be
  // read, the device is not in it or, without one given, the file holds
  // records of several devices or none, or the device's records hold no
  // registers or not all the same number of them.
  static std::unique_ptr<ReplaySource> Open(const ReplayOptions& options,
                                            std::vector<std::string>& warnings);

  bool ForConnection(int connection, std::uint16_t* registers, std::size_t count) override;

  const std::string& Device() const { return device_; }
  std::size_t FrameCount() const { return frame_count_; }  // the device's intact frames
  // The registers each record holds, (length - 11) / 2: what a server of
  // this replay serves.
  int RegisterCount() const { return register_count_; }
  std::optional<ServedFrame> LastServed() const;
  // The frame the next connection gets, read ahead (a rehearsal checks it
  // before its device polls); nothing when none is left.
  std::optional<ComingFrame> Peek();
  // Counts the frame Peek gave as served, though no connection gets it: a
  // record the rehearsed device would refuse.
  void Skip();
  // Every frame served once and no loop: the next connection gets nothing.
  bool Exhausted() const;
  // A read error met while serving, which ended the replay early.
  std::string Error() const;

 private:
  ReplaySource(ReplayOptions options, std::string device, std::size_t frame_count,
               int register_count)
      : options_(std::move(options)),
        device_(std::move(device)),
        frame_count_(frame_count),
        register_count_(register_count) {}
  // The next intact frame of the device, reopening the file once at its end
  // when looping; false at the end.
  bool NextFrame(HistoryFrame& frame);

  const ReplayOptions options_;
  const std::string device_;
  const std::size_t frame_count_;
  const int register_count_;

  mutable std::mutex mutex_;  // guards everything below
  std::unique_ptr<HistoryFrames> frames_;
  struct Pending {
    std::size_t number = 0;
    std::vector<unsigned char> record;
  };
  std::optional<Pending> pending_;  // read ahead by Peek, not yet served
  std::optional<ServedFrame> last_;
  std::uint64_t served_ = 0;
  bool ended_ = false;
  std::string error_;
};

}  // namespace fieldunitserver
