// A replay of one device's recorded rounds: each new connection is served
// the registers of the next intact frame of that device in a history file,
// in file order, once through or again and again. The file is the one a
// survey opened (historyfile::HistorySurvey); the replay reads it on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/date_time/posix_time/ptime.hpp>

#include "tools/field-unit-server/connection_registers.h"
#include "tools/history-file/history_survey.h"

namespace fieldunitserver {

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
  // Serves the surveyed device's frames from the start of its open file;
  // with `loop` it rewinds the file after the last frame instead of ending.
  // Damaged and torn frames were the survey's warnings: none here.
  ReplaySource(historyfile::HistorySurvey history, bool loop)
      : history_(std::move(history)), loop_(loop) {}

  bool ForConnection(int connection, std::uint16_t* registers, std::size_t count) override;

  // Of the survey, which does not change while serving.
  const std::string& Device() const { return history_.Device(); }
  std::size_t FrameCount() const { return history_.FrameCount(); }  // the device's intact frames
  // The registers each record holds, (length - 11) / 2: what a server of
  // this replay serves.
  int RegisterCount() const { return history_.RegisterCount(); }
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
  // The next intact frame of the device, rewinding the file once at its end
  // when looping; false at the end.
  bool NextFrame(historyfile::HistorySurvey::Frame& frame);

  mutable std::mutex mutex_;  // guards the reading of history_ and everything below
  historyfile::HistorySurvey history_;
  const bool loop_;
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
