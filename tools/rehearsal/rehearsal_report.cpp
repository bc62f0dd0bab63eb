/*
 * Turns record stamps into whole seconds and back into text, and words a rehearsal's alarm
 * changes, reports and closing totals. RehearsalRun::Join passes a stamp through StampSecondsOf,
 * hands the seconds to the timeline, then prints each change and report it gets back, adding the
 * CSV rows when it has a stream. The functions return text and keep no state between calls.
 */
#include "tools/rehearsal/rehearsal_report.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "tools/desk/csv.h"
#include "tools/desk/terminal_text.h"
#include "tools/register-map/record_view.h"

namespace rehearsal {

namespace {

// The zero of StampSeconds: StampSecondsOf subtracts it and StampText adds it back, so both need
// this same value for a stamp to print as it was recorded.
const boost::posix_time::ptime kEpoch(boost::gregorian::date(1970, 1, 1));

const char* StateName(bool raised) { return raised ? "alarm" : "normal"; }

std::string Plural(long n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::optional<StampSeconds> StampSecondsOf(const boost::posix_time::ptime& stamp) {
  // Special values such as not_a_date_time have no count of seconds, so the caller must choose a
  // time instead. A valid 1970-01-02 00:00:10 gives 86410; fractions of a second are dropped.
  if (stamp.is_special()) return std::nullopt;
  return static_cast<StampSeconds>((stamp - kEpoch).total_seconds());
}

std::string StampText(StampSeconds time) {
  return registermap::IsoTime(kEpoch + boost::posix_time::seconds(time));
}

std::string DurationText(StampSeconds seconds) {
  // 7509 gives 2 hours, 125 % 60 = 5 minutes and 9 seconds, so "2:05:09". Hours are not wrapped
  // into days: 90000 gives "25:00:00".
  const StampSeconds hours = seconds / 3600;
  const StampSeconds minutes = seconds / 60 % 60;
  const StampSeconds rest = seconds % 60;
  const auto two = [](StampSeconds n) { return (n < 10 ? "0" : "") + std::to_string(n); };
  return std::to_string(hours) + ":" + two(minutes) + ":" + two(rest);
}

std::string TimelineLine(const AlarmChange& change) {
  // The old state is the negation of the new one, because AddRound makes an AlarmChange only where
  // the state flipped.
  return StampText(change.time) + " " + desk::ShownText(change.signal) + " " +
         desk::ShownText(change.alarm_id) + ": " + StateName(!change.raised) + " -> " +
         StateName(change.raised) + ", value " + desk::ShownText(change.value);
}

std::string ReportLine(const ReportMark& report) {
  std::string line = StampText(report.time) + " " + desk::ShownText(report.signal) +
                     ": report, value " + desk::ShownText(report.value);
  if (!report.cause.empty()) line += " (" + desk::ShownText(report.cause) + ")";
  return line;
}

std::string TimelineCsvHeader() {
  return "time,frame,signal,alarm_id,old_state,new_state,value\r\n";
}

std::string TimelineCsvLine(const AlarmChange& change) {
  using desk::CsvField;
  return StampText(change.time) + "," + std::to_string(change.frame) + "," +
         CsvField(desk::ShownText(change.signal)) + "," +
         CsvField(desk::ShownText(change.alarm_id)) + "," + StateName(!change.raised) + "," +
         StateName(change.raised) + "," + CsvField(desk::ShownText(change.value)) + "\r\n";
}

std::string ReportCsvLine(const ReportMark& report) {
  using desk::CsvField;
  // The empty fields are alarm_id and old_state, which keep the row at the header's seven columns.
  // The cause has no column and appears only in ReportLine.
  return StampText(report.time) + "," + std::to_string(report.frame) + "," +
         CsvField(desk::ShownText(report.signal)) + ",,,report," +
         CsvField(desk::ShownText(report.value)) + "\r\n";
}

// Call it after Finish(): before that, a span still open ends where it began and adds no time in
// alarm.
std::vector<std::string> RehearsalSummary(const RehearsalTimeline& timeline) {
  std::vector<std::string> lines;
  std::string rounds = "rehearsal: " + Plural(timeline.Rounds(), "round", "rounds") + ", " +
                       std::to_string(timeline.Published()) + " published, " +
                       std::to_string(timeline.Failed()) + " failed";
  if (timeline.First() && timeline.Last()) {
    rounds +=
        "; records from " + StampText(*timeline.First()) + " to " + StampText(*timeline.Last());
  }
  lines.push_back(rounds);
  for (const auto& [signal, summary] : timeline.SignalSummaries()) {
    lines.push_back("signal " + desk::ShownText(signal) + ": " +
                    Plural(summary.raised, "alarm raised", "alarms raised") + ", " +
                    DurationText(summary.seconds_in_alarm) + " in alarm");
  }
  // Finish() sets an open span's end but leaves `open` set, which is how these alarms are found
  // here.
  for (const AlarmSpan& span : timeline.Spans()) {
    if (span.open) {
      lines.push_back("signal " + desk::ShownText(span.signal) + ": alarm " +
                      desk::ShownText(span.alarm_id) + " still raised at the last record (raised " +
                      StampText(span.from) + ")");
    }
  }
  long reports = 0;
  std::string by_signal;
  for (const auto& [signal, count] : timeline.ReportsBySignal()) {
    reports += count;
    by_signal +=
        (by_signal.empty() ? "" : ", ") + desk::ShownText(signal) + " " + std::to_string(count);
  }
  std::string sent = "reports sent: " + std::to_string(reports);
  if (!by_signal.empty()) sent += " (" + by_signal + ")";
  lines.push_back(sent);
  return lines;
}

}  // namespace rehearsal
