#pragma once

#include "tools/runner/events.h"
#include "tools/runner/run_observer.h"
#include "values/register_map.h"

namespace runner {

// The events file as a watcher of the run: one line for each host call.
// With a map, a published record's line carries its named values, unless
// the map does not fit the record (the bridge ends the run on that).
class EventsObserver : public RunObserver {
 public:
  // Both must outlive the watcher; `map` may be null.
  EventsObserver(EventsFile& file, const values::RegisterMap* map) : file_(file), map_(map) {}

  void OnHostCall(int index, const HostCall& call) override;

 private:
  EventsFile& file_;
  const values::RegisterMap* const map_;
};

}  // namespace runner
