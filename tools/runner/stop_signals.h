#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

namespace runner {

// SIGINT and SIGTERM, taken on the run's event loop while this lives.
//
// The first asks for a clean stop: StopSignal() (stop_state.h) names it
// from then on and the hooks run on the loop. From then on a watchdog
// leaves a plug-in that does not return: a call into it (see PluginCall)
// that has not returned within kStopNotice of the stop is named on
// standard error, and one that has not returned within kStopGrace ends the
// process with status 1, the plug-in's objects as they are. A second
// signal ends the process at once by that signal, saying so on standard
// error. SIGPIPE is ignored from construction on.
//
// The loop must run on a thread that makes no call into the plug-in, so
// that all of this works while one does not return.
class StopSignals {
 public:
  explicit StopSignals(boost::asio::io_context& io);
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // On the loop's thread: `hook` runs there at the first signal, unless it
  // is dropped before. A stop before it is for the caller to see in
  // StopSignal().
  std::size_t AtStop(std::function<void()> hook);
  void DropAtStop(std::size_t id);

 private:
  void Await();
  void Stop(int signal_number);
  // Waits for the next moment a call under way may be overdue.
  void Watch();
  void CheckOverdue();

  boost::asio::signal_set signals_;
  boost::asio::steady_timer watch_;
  std::chrono::steady_clock::time_point since_;  // of the stop
  bool noticed_ = false;                         // the overdue call was named
  std::map<std::size_t, std::function<void()>> hooks_;
  std::size_t next_hook_ = 0;
};

}  // namespace runner
