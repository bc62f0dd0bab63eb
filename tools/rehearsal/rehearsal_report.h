#pragma once

#include <optional>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/ptime.hpp>

#include "tools/rehearsal/rehearsal_timeline.h"

namespace rehearsal {

// A record's time stamp in the timeline's seconds; nothing for a stamp that
// is no valid time.
std::optional<StampSeconds> StampSecondsOf(const boost::posix_time::ptime& stamp);
// "2026-12-18T08:14:03", the form of the history tool's export.
std::string StampText(StampSeconds time);
// "2:05:09" (hours may exceed 24).
std::string DurationText(StampSeconds seconds);

// "2026-12-18T08:14:03 battery_voltage 5156001: normal -> alarm, value 52.3"
std::string TimelineLine(const AlarmChange& change);

// "2026-12-18T08:10:01 battery_voltage: report, value 52.3 (period)"
std::string ReportLine(const ReportMark& report);

// The CSV form of the timeline (RFC 4180: CRLF line ends, fields quoted when
// they need it): a header line, then one line per change.
std::string TimelineCsvHeader();
std::string TimelineCsvLine(const AlarmChange& change);
// A report's row: no alarm id and no old state, "report" as its new state.
std::string ReportCsvLine(const ReportMark& report);

// The summary after the last round: rounds, then per signal its alarms
// raised and time in alarm, then the reports sent.
std::vector<std::string> RehearsalSummary(const RehearsalTimeline& timeline);

}  // namespace rehearsal
