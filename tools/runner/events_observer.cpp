#include "tools/runner/events_observer.h"

#include "tools/runner/record_check.h"

namespace runner {

void EventsObserver::OnHostCall(int index, const HostCall& call) {
  if (file_ == nullptr) return;
  // The same check as the bridge's: a line never reads values past a record.
  const bool shown = map_ != nullptr &&
                     (call.name != "SendSP" || !ShowFailure(index, call.bytes, map_).has_value());
  file_->Write(EventLine(index, call, shown ? map_ : nullptr));
}

}  // namespace runner
