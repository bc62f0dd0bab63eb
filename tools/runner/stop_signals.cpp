#include "tools/runner/stop_signals.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <string>
#include <utility>

#include "tools/desk/exit_status.h"
#include "tools/desk/write_all.h"
#include "tools/runner/output.h"
#include "tools/runner/plugin_calls.h"
#include "tools/runner/stop_state.h"

namespace runner {

namespace {

// Straight to the descriptor: a thread stuck in the plug-in may hold a
// stream.
void SayError(const std::string& text) {
  desk::WriteAll(STDERR_FILENO, kOutput.Message(text) + "\n");
}

void SayStopping(const std::string& text) {
  SayError(std::string("stopping after ") + StopSignalName(StopSignal()) + ": " + text);
}

}  // namespace

StopSignals::StopSignals(boost::asio::io_context& io) : signals_(io, SIGINT, SIGTERM), watch_(io) {
  std::signal(SIGPIPE, SIG_IGN);
  Await();
}

std::size_t StopSignals::AtStop(std::function<void()> hook) {
  hooks_.emplace(next_hook_, std::move(hook));
  return next_hook_++;
}

void StopSignals::DropAtStop(std::size_t id) { hooks_.erase(id); }

void StopSignals::Await() {
  signals_.async_wait([this](const boost::system::error_code& error, int signal_number) {
    if (error) return;
    Stop(signal_number);
    Await();
  });
}

void StopSignals::Stop(int signal_number) {
  if (!NoteStopSignal(signal_number)) {
    // The second: whatever the plug-in is doing, the process ends by the
    // signal.
    SayError(std::string(StopSignalName(signal_number)) +
             " again: ending without waiting for the plug-in");
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    ::_exit(desk::kExitFailed);  // only if the signal could not end it
  }
  since_ = std::chrono::steady_clock::now();
  Watch();
  // A hook may drop others: each is looked up again.
  for (auto next = hooks_.begin(); next != hooks_.end();) {
    const std::size_t id = next->first;
    const std::function<void()> hook = next->second;
    hook();
    next = hooks_.upper_bound(id);
  }
}

void StopSignals::Watch() {
  // The oldest call under way is the first to become overdue; one that
  // begins later cannot be overdue before a bound from now.
  const auto now = std::chrono::steady_clock::now();
  const auto from = std::max(OldestCallStart().value_or(now), since_);
  watch_.expires_at(from + (noticed_ ? kStopGrace : kStopNotice));
  watch_.async_wait([this](const boost::system::error_code& error) {
    if (error) return;
    CheckOverdue();
    Watch();
  });
}

void StopSignals::CheckOverdue() {
  if (const std::optional<std::string> call = OverdueCall(since_, kStopGrace)) {
    SayStopping(*call + " has not returned within " + std::to_string(kStopGrace.count()) +
                " s; leaving the plug-in");
    ::_exit(desk::kExitFailed);
  }
  // Why the stop takes long, once, and how to shorten it.
  if (noticed_) return;
  if (const std::optional<std::string> call = OverdueCall(since_, kStopNotice)) {
    noticed_ = true;
    SayStopping("waiting for " + *call + " to return; leaving the plug-in " +
                std::to_string((kStopGrace - kStopNotice).count()) +
                " s from now, or at a second signal");
  }
}

}  // namespace runner
