#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/ptime.hpp>

#include "tools/history-file/history_survey.h"
#include "tools/rehearsal/rehearsal_progress.h"
#include "tools/rehearsal/rehearsal_recorder.h"
#include "tools/rehearsal/rehearsal_timeline.h"
#include "tools/rehearsal/taken_records.h"
#include "tools/runner/driven_device.h"
#include "tools/runner/host_bridge.h"
#include "tools/runner/recorded_clock.h"

namespace fieldunitserver {
class ReplaySource;
}

namespace rehearsal {

// Drives one device through every record of a history's device, one round
// each, and joins what its checks did with the record's own time stamp:
// either handing each record, read from the surveyed history, to
// LoadFromCache (the host's restore call: the round completion and the
// checks on this thread), or having the plug-in poll the simulator's replay
// of it over Modbus TCP, one connection per record.
// Stops at the current record on SIGINT or SIGTERM. During each round the
// plug-in's calendar clock stands at the record's own time (RecordedClock).
class RehearsalRun {
 public:
  // `records`: the device's records in the history (its survey's count).
  // `csv`: where each alarm change goes as it happens (CSV line), or null.
  // `taken`: the records the device takes; on either path a record it
  // refuses is a failed round that says why.
  RehearsalRun(std::size_t records, std::ostream* csv, TakenRecords taken);

  // The device's frames read on from the survey's open history.
  void ByRestore(historyfile::HistorySurvey& history, runner::DrivenDevice& device,
                 runner::HostBridge& bridge, RehearsalRecorder& recorder);
  // `source` serves the server the device polls.
  void OverModbus(fieldunitserver::ReplaySource& source, runner::DrivenDevice& device,
                  const runner::HostBridge& bridge, RehearsalRecorder& recorder);

  const RehearsalTimeline& Timeline() const { return timeline_; }
  // Every record rehearsed, or a stop signal ended the rehearsal early.
  bool Complete() const;
  long Checks() const { return checks_; }
  // One of the runner's lines on the terminal.
  void Line(const std::string& text);

 private:
  // A record that reached a round.
  struct Rehearsed {
    std::size_t frame = 0;  // its number in the history file
    boost::posix_time::ptime stamp;
  };
  void Join(const Rehearsed& record, const RoundCalls& calls, const std::string& why);
  // Why LoadFromCache refused a record, with what the plug-in said to it.
  std::string RestoreRefusal(const std::vector<unsigned char>& record,
                             const std::vector<std::string>& said) const;
  // The plug-in's calendar clock stands at the record's stamp for its round.
  void FollowClock(const boost::posix_time::ptime& stamp);
  void Shortfall(const std::string& error);
  void Stopped();

  const std::size_t records_;
  const TakenRecords taken_;
  std::ostream* csv_;
  RehearsalProgress progress_;
  RehearsalTimeline timeline_;
  std::uint64_t served_ = 0;
  StampSeconds last_time_ = 0;
  long checks_ = 0;
  long failures_told_ = 0;
  runner::RecordedClock clock_;
  bool clock_checked_ = false;
};

}  // namespace rehearsal
