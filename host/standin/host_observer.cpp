/*
 * Holds the one process-wide observer pointer and passes calls to it.
 */
#include "host/standin/host_observer.h"

#include <atomic>

#include "host/standin/report.h"

namespace {
std::atomic<HostObserver*> g_observer{nullptr};
}  // namespace

HostObserver::~HostObserver() = default;

HostObserver* SetHostObserver(HostObserver* observer) { return g_observer.exchange(observer); }

namespace host_standin {

HostObserver* CurrentObserver() { return g_observer.load(); }

void Report(HostCall call) {
  // One load serves both the test and the call, so a swap in between cannot yield nullptr.
  if (HostObserver* observer = CurrentObserver()) observer->OnHostCall(call);
}

}  // namespace host_standin
