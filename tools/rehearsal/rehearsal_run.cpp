#include "tools/rehearsal/rehearsal_run.h"

#include <unistd.h>

#include <csignal>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "tools/desk/exit_status.h"
#include "tools/desk/failure.h"
#include "tools/field-unit-server/replay_source.h"
#include "tools/register-map/record_layout.h"
#include "tools/register-map/record_view.h"
#include "tools/rehearsal/rehearsal_report.h"
#include "tools/runner/output.h"
#include "tools/runner/stop_state.h"

namespace rehearsal {

namespace {

// Rounds in a row that fetch no record before the rehearsal gives up: the
// plug-in does not reach the replay, and more rounds would not change that.
constexpr int kMaxRoundsWithoutRecord = 5;

// Records that failed, each named on its own line; past these only counted,
// so that a month of another type's records does not flood the terminal.
constexpr long kFailuresTold = 10;

// The prefix of a round that fails on a record the device refuses, the
// same on both paths.
constexpr const char* kRefused = "the device refuses the record: ";

}  // namespace

RehearsalRun::RehearsalRun(std::size_t records, std::ostream* csv, TakenRecords taken)
    : records_(records),
      taken_(std::move(taken)),
      csv_(csv),
      // The plug-in's lines never reach the terminal in a rehearsal, so no
      // line but the runner's, which takes the progress line away first,
      // writes over it.
      progress_(records, STDERR_FILENO) {}

bool RehearsalRun::Complete() const { return served_ == records_ || runner::StopSignal() != 0; }

void RehearsalRun::Line(const std::string& text) { runner::PrintHostLine(text); }

void RehearsalRun::ByRestore(historyfile::HistorySurvey& history, runner::DrivenDevice& device,
                             runner::HostBridge& bridge, RehearsalRecorder& recorder) {
  std::vector<unsigned char> record;
  historyfile::HistorySurvey::Frame frame;
  RoundCalls calls;
  // Damaged frames were named when the file was surveyed.
  while (served_ < records_ && runner::StopSignal() == 0 && history.Next(frame)) {
    record.assign(frame.record, frame.record + frame.length);
    const auto view = registermap::RecordView::Of(frame.record, frame.length);
    const Rehearsed rehearsed{frame.number, view ? view->Stamp() : boost::posix_time::ptime()};
    FollowClock(rehearsed.stamp);
    recorder.TakeRound(calls);  // calls between rounds are none of the next
    const std::uint64_t mark = bridge.Lines().Mark();
    const runner::RestoreResult result = device.Restore(record, bridge);
    recorder.TakeRound(calls);
    checks_ += static_cast<long>(calls.checks.size());
    ++served_;
    const std::string why = calls.published         ? std::string()
                            : !result.error.empty() ? result.error
                            : result.loaded
                                ? "no record published"
                                : RestoreRefusal(record, bridge.Lines().LinesSince(mark));
    Join(rehearsed, calls, why);
    bridge.NoteRound(device.Index(), static_cast<long>(served_), calls.published, why);
    progress_.Update(served_);
  }
  if (served_ < records_ && runner::StopSignal() == 0) Shortfall(history.Error());
  Stopped();
  timeline_.Finish();
}

void RehearsalRun::OverModbus(fieldunitserver::ReplaySource& source, runner::DrivenDevice& device,
                              const runner::HostBridge& bridge, RehearsalRecorder& recorder) {
  int without_record = 0;
  RoundCalls calls;
  while (served_ < records_ && runner::StopSignal() == 0) {
    // A record the device would refuse when restored is not served.
    if (const std::optional<fieldunitserver::ComingFrame> coming = source.Peek()) {
      if (const std::optional<std::string> why =
              RefusalOf(coming->length, coming->data_id, taken_)) {
        source.Skip();
        ++served_;
        Join(Rehearsed{coming->frame, coming->stamp}, RoundCalls{}, kRefused + *why);
        progress_.Update(served_);
        continue;
      }
      // The record the round gets: its stamp is the clock of the round.
      FollowClock(coming->stamp);
    }
    recorder.TakeRound(calls);
    const runner::RoundResult result = device.PollOnce(bridge);
    recorder.TakeRound(calls);
    checks_ += static_cast<long>(calls.checks.size());
    const std::optional<fieldunitserver::ServedFrame> frame = source.LastServed();
    if (!frame || frame->served == served_) {
      timeline_.AddFailedRound();
      if (source.Exhausted()) {
        Shortfall(source.Error());
        break;
      }
      if (++without_record >= kMaxRoundsWithoutRecord) {
        throw desk::Failure(desk::kExitFailed, "the plug-in fetched no record in " +
                                                   std::to_string(without_record) +
                                                   " rounds in a row: " + result.why);
      }
      continue;
    }
    without_record = 0;
    served_ = frame->served;
    Join(Rehearsed{frame->frame, frame->stamp}, calls, result.why);
    bridge.NoteRound(device.Index(), static_cast<long>(served_), calls.published, result.why);
    progress_.Update(served_);
  }
  Stopped();
  timeline_.Finish();
}

std::string RehearsalRun::RestoreRefusal(const std::vector<unsigned char>& record,
                                         const std::vector<std::string>& said) const {
  const std::uint32_t data_id =
      record.size() >= 4 ? registermap::RecordLayout::DataId(record.data()) : 0;
  std::string why = kRefused;
  if (const std::optional<std::string> refusal = RefusalOf(record.size(), data_id, taken_)) {
    why += *refusal;
  } else {
    // Its data id is the device's, so its length is not.
    why += "it has " + RecordShapeText(record.size()) + " and this device's data id " +
           std::to_string(data_id) +
           ", so its length is not this device's: import its CSV with --registers N, the "
           "register count of the device's type";
  }
  for (const std::string& line : said) why += "; the plug-in says: " + line;
  return why;
}

void RehearsalRun::FollowClock(const boost::posix_time::ptime& stamp) {
  clock_.Follow(stamp);
  if (clock_checked_ || !clock_.Following()) return;
  clock_checked_ = true;
  if (clock_.InForce()) return;
  Line(
      "rehearsal: this program's calendar clock cannot follow the records: the plug-in runs on "
      "the clock of the rehearsal");
}

void RehearsalRun::Shortfall(const std::string& error) {
  // The file lost records since it was counted, or could not be read on.
  Line("rehearsal: the history gave " + std::to_string(served_) + " of its " +
       std::to_string(records_) + " records" + (error.empty() ? std::string() : ": " + error));
}

void RehearsalRun::Stopped() {
  progress_.Clear();
  if (runner::StopSignal() == 0) return;
  Line(std::string("rehearsal: stopped after ") +
       (runner::StopSignal() == SIGINT ? "SIGINT" : "SIGTERM") + " at record " +
       std::to_string(served_) + " of " + std::to_string(records_));
}

void RehearsalRun::Join(const Rehearsed& record, const RoundCalls& calls, const std::string& why) {
  std::optional<StampSeconds> time = StampSecondsOf(record.stamp);
  if (!time) {
    Line("rehearsal: record " + std::to_string(record.frame) +
         " has no valid time stamp; it takes the time of the record before it");
    time = last_time_;
  }
  last_time_ = *time;
  if (!calls.published && ++failures_told_ <= kFailuresTold) {
    Line("rehearsal: " + StampText(*time) + " record " + std::to_string(record.frame) +
         ": the round failed (" + why + ")" +
         (failures_told_ == kFailuresTold ? "; further failed rounds are only counted" : ""));
  }
  for (const AlarmChange& change : timeline_.AddRound(*time, record.frame, calls)) {
    Line(TimelineLine(change));
    if (csv_ != nullptr) *csv_ << TimelineCsvLine(change);
  }
  for (const ReportMark& report : timeline_.LastReports()) {
    Line(ReportLine(report));
    if (csv_ != nullptr) *csv_ << ReportCsvLine(report);
  }
}

}  // namespace rehearsal
