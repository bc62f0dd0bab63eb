#pragma once

#include "tools/live-page/page_state.h"
#include "tools/live-page/sse_hub.h"
#include "tools/runner/run_observer.h"

namespace livepage {

// The run's events into the page: each changes the page's state, and the
// device's new state goes out on the stream. Reads nothing from the device
// and never waits for a client.
class PageFeed : public runner::RunObserver {
 public:
  PageFeed(PageState& state, SseHub& hub) : state_(state), hub_(hub) {}

  void OnDevice(int index, const runner::DeviceFacts& facts) override;
  void OnHostCall(int index, const HostCall& call) override;
  void OnRound(int index, long round, bool published, const std::string& why) override;

 private:
  PageState& state_;
  SseHub& hub_;
};

}  // namespace livepage
