#pragma once

#include "tools/runner/events.h"
#include "tools/runner/run_observer.h"
#include "values/register_map.h"

namespace runner {

// The events file as a watcher of the run: one line for each host call,
// none without a file (no --events). With a map, a published record's line
// carries its named values, unless the map does not fit the record (the
// bridge ends the run on that).
class EventsObserver : public RunObserver {
 public:
  // Both may be null; they must outlive the watcher.
  EventsObserver(EventsFile* file, const values::RegisterMap* map) : file_(file), map_(map) {}

  void OnHostCall(int index, const HostCall& call) override;

 private:
  EventsFile* const file_;
  const values::RegisterMap* const map_;
};

}  // namespace runner
