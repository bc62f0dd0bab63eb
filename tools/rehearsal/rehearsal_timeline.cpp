/*
 * Folds the check calls of each round into alarm changes, alarm spans, report counts and thinned
 * values. AddRound takes the rounds in order, since each call is compared with the alarms that
 * earlier rounds left open. Finish() comes after the last round and before SignalSummaries(),
 * which sums the span lengths.
 */
#include "tools/rehearsal/rehearsal_timeline.h"

#include <algorithm>

namespace rehearsal {

void RehearsalTimeline::Sample(StampSeconds time, const CheckCall& call) {
  if (!call.number || call.kind == CheckCall::Kind::kReport) return;
  // One signal may be checked against several thresholds in a round: one
  // value of it is enough.
  if (std::find(sampled_.begin(), sampled_.end(), call.signal) != sampled_.end()) return;
  // Holds views into the strings of the caller's calls, so AddRound clears the list before its
  // loop and nothing reads it after the round.
  sampled_.emplace_back(call.signal);
  samples_.try_emplace(call.signal, columns_).first->second.Add(time, *call.number);
}

std::vector<AlarmChange> RehearsalTimeline::AddRound(StampSeconds time, std::size_t frame,
                                                     const RoundCalls& calls) {
  ++rounds_;
  last_reports_.clear();
  if (!calls.published) {
    ++failed_;
    return {};
  }
  ++published_;
  if (!first_) first_ = time;
  last_ = time;
  std::vector<AlarmChange> made;
  sampled_.clear();
  for (const CheckCall& call : calls.checks) {
    Sample(time, call);
    if (call.kind == CheckCall::Kind::kReport) {
      ++reports_[call.signal];
      last_reports_.push_back(
          ReportMark{time, frame, call.signal, call.value, call.number, call.cause});
      if (call.number) {
        report_samples_.try_emplace(call.signal, columns_).first->second.Add(time, *call.number);
      }
      continue;
    }
    // An undecided CheckThreshold carries no alarm state: its value has been sampled, but it must
    // not clear or raise anything.
    if (call.kind != CheckCall::Kind::kThresholdBool && !call.decided) continue;
    const auto key = std::make_pair(call.signal, call.alarm_id);
    const auto open = open_.find(key);
    const bool was_raised = open != open_.end();
    // A repeated state is no change: raised at 100, raised at 160 and cleared at 220 give one span
    // of 120 seconds and two changes.
    if (was_raised == call.active) continue;
    if (call.active) {
      // An index stays valid when spans_ grows, where a pointer could dangle.
      open_.emplace(key, spans_.size());
      spans_.push_back(AlarmSpan{call.signal, call.alarm_id, time, time, true});
    } else {
      AlarmSpan& span = spans_[open->second];
      span.to = time;
      span.open = false;
      open_.erase(open);
    }
    made.push_back(AlarmChange{time, frame, call.signal, call.alarm_id, call.active, call.value});
  }
  changes_.insert(changes_.end(), made.begin(), made.end());
  return made;
}

void RehearsalTimeline::Finish() {
  if (finished_) return;
  finished_ = true;
  // Failed rounds do not move last_, so the span ends at the last published round.
  for (const auto& [key, index] : open_) spans_[index].to = last_.value_or(spans_[index].from);
}

std::map<std::string, SignalSummary> RehearsalTimeline::SignalSummaries() const {
  std::map<std::string, SignalSummary> summaries;
  // Creates a zero entry, so a signal with values but no alarm is still listed.
  for (const auto& [signal, values] : samples_) summaries[signal];
  for (const AlarmSpan& span : spans_) {
    SignalSummary& summary = summaries[span.signal];
    ++summary.raised;
    summary.seconds_in_alarm += span.to - span.from;
  }
  return summaries;
}

}  // namespace rehearsal
