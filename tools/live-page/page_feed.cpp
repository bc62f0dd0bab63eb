/*
 * Turns the run's callbacks into "device" events: each updates the page's state, stamped with the
 * program's clock, and publishes the JSON text the state returns. A host call that changes nothing
 * in that state publishes nothing.
 */
#include "tools/live-page/page_feed.h"

#include <ctime>

namespace livepage {

namespace {

// The program's calendar clock: in a rehearsal, the replayed record's time.
std::time_t Now() { return std::time(nullptr); }

constexpr const char* kDeviceEvent = "device";

}  // namespace

void PageFeed::OnDevice(int index, const runner::DeviceFacts& facts) {
  hub_.Publish(kDeviceEvent, state_.AddDevice(index, facts, Now()));
}

void PageFeed::OnHostCall(int index, const HostCall& call) {
  if (const std::optional<std::string> changed = state_.Note(index, call, Now())) {
    hub_.Publish(kDeviceEvent, *changed);
  }
}

void PageFeed::OnRound(int index, long round, bool published, const std::string& why) {
  hub_.Publish(kDeviceEvent, state_.Round(index, round, published, why, Now()));
}

}  // namespace livepage
