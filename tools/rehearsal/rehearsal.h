#pragma once

#include "tools/rehearsal/rehearsal_options.h"
#include "tools/runner/events.h"
#include "tools/runner/run_observer.h"
#include "values/register_map.h"

namespace rehearsal {

// --rehearse: the field-unit simulator in this process replays one device's
// records from a history file, one per connection; the plug-in polls it
// round after round with the configured settings; each round's threshold
// alarms, reports and publication are joined with the time stamp of the
// record it was served. Prints the timeline of alarm changes and a summary,
// and writes the CSV and the picture that `options` ask for. `run_options`
// (the plug-in, configuration, working directory and outputs) and
// `options` hold absolute paths, and `run_options` the plug-in. Returns the
// exit status of a rehearsal that ran; throws desk::Failure when a step
// cannot go on.
// `observer`, when given, follows the device and its rounds (the live page).
int Rehearse(const runner::RunOptions& run_options, const RehearsalOptions& options,
             runner::EventsFile* events, const values::RegisterMap* map,
             runner::RunObserver* observer = nullptr);

}  // namespace rehearsal
