#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/rehearsal/thinned_series.h"

namespace rehearsal {

// One call of the checks into the host in a round, as the host sees it.
struct CheckCall {
  enum class Kind {
    kThresholdBool,  // CheckThresholdBool: a threshold alarm and its state
    kThreshold,      // CheckThreshold: a value the host checks by its own limits
    kReport,         // CheckAOReport: a report-on-change sent
  };
  Kind kind = Kind::kThresholdBool;
  std::string signal;            // the signal key (a name or id the device has no key for)
  std::string alarm_id;          // CheckThresholdBool; CheckThreshold decided by the host
  std::string value;             // as the call carried it, as text
  std::optional<double> number;  // the value, when it is a number
  bool active = false;           // CheckThresholdBool; CheckThreshold decided by the host
  bool decided = false;          // a CheckThreshold whose alarm the host decided by its limits
  std::string cause;             // a report's, as the host saw it ("delta", "period", ...)
};

// What the plug-in did in one round.
struct RoundCalls {
  bool published = false;
  std::vector<CheckCall> checks;
};

// Seconds of the records' local time stamps, counted as if they were UTC:
// the stamps carry no zone, and only their differences and their printed
// form matter here.
using StampSeconds = std::int64_t;

// A threshold alarm that went from one state to the other.
struct AlarmChange {
  StampSeconds time = 0;
  std::size_t frame = 0;  // the history frame of the round
  std::string signal;
  std::string alarm_id;
  bool raised = false;  // false: cleared
  std::string value;
};

// A report-on-change the device sent.
struct ReportMark {
  StampSeconds time = 0;
  std::size_t frame = 0;  // the history frame of the round
  std::string signal;
  std::string value;
  std::optional<double> number;
  std::string cause;
};

// From the raise to the clear of one alarm, or to the last record when it
// was still raised then.
struct AlarmSpan {
  std::string signal;
  std::string alarm_id;
  StampSeconds from = 0;
  StampSeconds to = 0;
  bool open = false;  // still raised at the end
};

struct SignalSummary {
  long raised = 0;                    // alarms raised
  StampSeconds seconds_in_alarm = 0;  // summed over its alarms and spans
};

// The rehearsal's account: every round in order, at the time of the frame
// that was served to it. Alarms start cleared, as the plug-in's do.
class RehearsalTimeline {
 public:
  // `columns`: the slices of the recorded time each signal's values are
  // thinned to for the picture (ThinnedSeries).
  explicit RehearsalTimeline(int columns = 800) : columns_(columns) {}

  // The changes this round made, in the order of its calls; its reports
  // are LastReports().
  std::vector<AlarmChange> AddRound(StampSeconds time, std::size_t frame, const RoundCalls& calls);
  // The reports of the last round added.
  const std::vector<ReportMark>& LastReports() const { return last_reports_; }
  // A round that got no frame or published nothing.
  void AddFailedRound() {
    ++rounds_;
    ++failed_;
  }
  // Closes the spans still open at the last round's time.
  void Finish();

  const std::vector<AlarmChange>& Changes() const { return changes_; }
  const std::vector<AlarmSpan>& Spans() const { return spans_; }
  // One value per signal and round, thinned, for the picture.
  const std::map<std::string, ThinnedSeries>& Samples() const { return samples_; }
  std::map<std::string, SignalSummary> SignalSummaries() const;
  const std::map<std::string, long>& ReportsBySignal() const { return reports_; }
  // Each signal's reported values, thinned as its values are.
  const std::map<std::string, ThinnedSeries>& ReportSamples() const { return report_samples_; }
  long Rounds() const { return rounds_; }
  long Published() const { return published_; }
  long Failed() const { return failed_; }
  std::optional<StampSeconds> First() const { return first_; }
  std::optional<StampSeconds> Last() const { return last_; }

 private:
  void Sample(StampSeconds time, const CheckCall& call);

  std::vector<AlarmChange> changes_;
  std::vector<AlarmSpan> spans_;
  // The open span of each raised alarm, by (signal, alarm id): its index.
  std::map<std::pair<std::string, std::string>, std::size_t> open_;
  int columns_;
  std::map<std::string, ThinnedSeries> samples_;
  std::map<std::string, long> reports_;
  std::vector<ReportMark> last_reports_;
  std::map<std::string, ThinnedSeries> report_samples_;
  long rounds_ = 0;
  long published_ = 0;
  long failed_ = 0;
  std::optional<StampSeconds> first_;
  std::optional<StampSeconds> last_;
  bool finished_ = false;
  // The signals sampled in the round being added: the round's own calls,
  // in room kept from round to round.
  std::vector<std::string_view> sampled_;
};

}  // namespace rehearsal
